#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>

class BackendClient;
class Scheduler;

/** How the desktop Google sign-in reaches the browser, the listener's port and the clock. */
struct GoogleDesktopOptions
{
    /** The loopback port of the listener and of the redirect address. */
    int port = 0;
    /** From opening the browser to the callback's arrival. */
    std::chrono::milliseconds limit{300000};
    /** None: the process-wide scheduler. */
    Scheduler *scheduler = nullptr;
    /** Opens the address in the default browser; answers whether it could. */
    std::function<bool(const QUrl &)> openUrl;
    /** Brings the main window back above the browser. */
    std::function<void()> bringToFront;

    /** "http://127.0.0.1:<port>/auth/callback". */
    [[nodiscard]] QString redirectUrl() const;

    /** The build's port, the system browser and the main window; replaceable for tests. */
    [[nodiscard]] static GoogleDesktopOptions defaults();
    /** Replaces what defaults() gives; none restores the built-in options. */
    static void setDefaults(std::optional<GoogleDesktopOptions> options);
};

/**
 * Signs in with Google in the external browser: a listener on 127.0.0.1 takes the browser's
 * callback, whose code the backend client exchanges for a session under PKCE. Own failures are
 * authentication failures without a status; a port that cannot be bound is a network failure.
 * The listener is closed on every outcome.
 */
QCoro::Task<void> signInWithGoogleDesktop(BackendClient &client, GoogleDesktopOptions options);

namespace GoogleCallback {
/** The page the browser shows after the callback. */
[[nodiscard]] QByteArray page(bool success);
} // namespace GoogleCallback
