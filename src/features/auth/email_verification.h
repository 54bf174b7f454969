#pragma once

#include "backend/auth_types.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

/** The navigation extra of "/verify-email": where the code goes and how the code screen behaves. */
struct EmailCodeRequest
{
    QString email;
    /** Signup (registration) or Email (sign-in by code); none means Email. */
    std::optional<OtpType> type;
    /** None or true: the code screen sends a code as soon as it opens. */
    std::optional<bool> sendOnOpen;
    /** True: reset mode, the code screen also asks for a new password. */
    std::optional<bool> newPassword;

    [[nodiscard]] OtpType effectiveType() const { return type.value_or(OtpType::Email); }
    [[nodiscard]] bool effectiveSendOnOpen() const { return sendOnOpen.value_or(true); }
    [[nodiscard]] bool effectiveNewPassword() const { return newPassword.value_or(false); }

    friend bool operator==(const EmailCodeRequest &, const EmailCodeRequest &) = default;

    /** Wraps the request as a navigation extra. */
    [[nodiscard]] QVariant toExtra() const { return QVariant::fromValue(*this); }
    /** The request carried by a navigation extra, or none when the extra is something else. */
    [[nodiscard]] static std::optional<EmailCodeRequest> fromExtra(const QVariant &extra);
};
Q_DECLARE_METATYPE(EmailCodeRequest)

/**
 * Whether a signed-in user still owes the registration code: true when the access token cannot be
 * read or does not carry the role "authenticated". No session (none) gives false.
 */
[[nodiscard]] bool needsRegistrationEmailCode(const std::optional<QString> &accessToken);
