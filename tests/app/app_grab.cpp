// Looks at the real application: runs it in this process against a backend, signs in through the
// login page's own fields and button, waits for the shell and saves a grab of it, wide and narrow.
// app_grab <server> <email> <password> <folder>. A helper for people, not a test.
#include "host.h"
#include "quick_find.h"
#include "server_preference.h"
#include "totp_code.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <functional>

namespace {

/** Polls until the condition holds, then runs the step; gives up after the limit. */
void when(std::function<bool()> condition, std::function<void()> step, QQuickView &view, int triesLeft = 300)
{
    if (condition()) {
        step();
        return;
    }
    if (triesLeft == 0) {
        std::fprintf(stderr, "app_grab: gave up waiting; the screen is in gave_up.png\n");
        view.grabWindow().save(QStringLiteral("gave_up.png"));
        view.close();
        return;
    }
    QTimer::singleShot(100, &view, [=, &view] { when(condition, step, view, triesLeft - 1); });
}

void click(QQuickView &view, QQuickItem *item)
{
    QTest::mouseClick(&view, Qt::LeftButton, {}, item->mapToScene(item->boundingRect().center()).toPoint());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: app_grab <server> <email> <password> <folder>\n");
        return 2;
    }
    const QString server = QString::fromLocal8Bit(argv[1]);
    const QString email = QString::fromLocal8Bit(argv[2]);
    const QString password = QString::fromLocal8Bit(argv[3]);
    const QDir folder(QString::fromLocal8Bit(argv[4]));

    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    if (!writeServerPreference(config.path(), server))
        return 1;

    int result = 1;
    Host::Options options;
    options.dataDir = QStringLiteral(BRONTAVELA_DATA_DIR);
    options.onFirstFrame = [&](QQuickView &view) {
        QQuickItem *root = view.contentItem();
        const auto shown = [root](const QString &name) {
            QQuickItem *item = findItem(root, name);
            return item && item->isVisible() && item->width() > 0;
        };
        const auto save = [&view, folder](const QString &name) {
            const QString path = folder.absoluteFilePath(name);
            std::fprintf(stderr, "app_grab: %s %s\n", qPrintable(path), view.grabWindow().save(path) ? "saved" : "NOT saved");
        };
        // With BRONTAVELA_GRAB_IMPORT naming a CSV file (an administrator's run): the import page as
        // the team page's administration menu opens it, that file picked and imported.
        const QString importFile = qEnvironmentVariable("BRONTAVELA_GRAB_IMPORT");
        const auto importPage = [=, &view, &result] {
            view.resize(1280, 900);
            QObject *router = findItem(root, QStringLiteral("routedInterface"))->property("router").value<QObject *>();
            QMetaObject::invokeMethod(router, "push", Q_ARG(QString, QStringLiteral("/import")), Q_ARG(QVariant, QVariant()));
            when([=] { return shown(QStringLiteral("page:ImportPage")); }, [=, &view, &result] {
                QObject *model = findItem(root, QStringLiteral("page:ImportPage"))->findChild<QObject *>(QStringLiteral("importModel"));
                QMetaObject::invokeMethod(model, "readFile", Q_ARG(QUrl, QUrl::fromLocalFile(importFile)));
                model->setProperty("defaultCategory", qEnvironmentVariable("BRONTAVELA_GRAB_IMPORT_CATEGORY"));
                QTimer::singleShot(800, &view, [=, &view, &result] {
                    save(QStringLiteral("run_import_mapping.png"));
                    QMetaObject::invokeMethod(model, "startImport");
                    when([=] { return shown(QStringLiteral("importReport")) && !model->property("busy").toBool(); },
                         [=, &view, &result] {
                             // The report ends the page: scrolled to it.
                             QQuickItem *scroll = findItem(root, QStringLiteral("importScroll"));
                             scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toReal() - scroll->height()));
                             QTest::qWait(300);
                             save(QStringLiteral("run_import_report.png"));
                             result = 0;
                             view.close();
                         }, view);
                });
            }, view);
        };
        const auto narrow = [=, &view, &result] {
            view.resize(480, 720);
            QTimer::singleShot(500, &view, [=, &view, &result] {
                save(QStringLiteral("run_shell_narrow.png"));
                if (!importFile.isEmpty()) {
                    importPage();
                    return;
                }
                result = 0;
                view.close();
            });
        };
        when([=] { return shown(QStringLiteral("emailField")); }, [=, &view, &result] {
            save(QStringLiteral("run_login.png"));
            findItem(root, QStringLiteral("emailField"))->setProperty("text", email);
            findItem(root, QStringLiteral("passwordField"))->setProperty("text", password);
            click(view, findItem(root, QStringLiteral("submitButton")));
            // An administrator passes the second factor first: set up with the shown key, then its code.
            const auto secondFactor = [=, &view] {
                if (shown(QStringLiteral("appShell")))
                    return;
                // Page models are object children of their page, which sits in the visual tree only.
                QQuickItem *page = findItem(root, QStringLiteral("page:MfaPage"));
                QObject *mfa = page ? page->findChild<QObject *>(QStringLiteral("mfaModel")) : nullptr;
                if (!mfa)
                    return;
                const auto verify = [=, &view] {
                    const QString secret = mfa->property("secret").toString();
                    findItem(root, QStringLiteral("mfaCodeField"))->setProperty("text",
                        totp(secret, QDateTime::currentSecsSinceEpoch()));
                    click(view, findItem(root, QStringLiteral("verifyButton")));
                };
                if (shown(QStringLiteral("enrollButton"))) {
                    click(view, findItem(root, QStringLiteral("enrollButton")));
                    // The key shows once the user asks for it, as one would to type it into an app.
                    when([=] { return shown(QStringLiteral("secretButton")); }, [=, &view] {
                        if (mfa->property("secret").toString().isEmpty())
                            QMetaObject::invokeMethod(mfa, "toggleSecret");
                        when([=] { return !mfa->property("secret").toString().isEmpty(); }, verify, view);
                    }, view);
                }
            };
            when([=] { return shown(QStringLiteral("appShell")) || shown(QStringLiteral("enrollButton")); },
                 secondFactor, view);
            when([=] { return shown(QStringLiteral("appShell")); }, [=, &view, &result] {
                // The controller's answers (team, agenda, notifications) arrive after the shell.
                QTimer::singleShot(4000, &view, [=, &view, &result] {
                    save(QStringLiteral("run_shell_wide.png"));
                    // The help assistant from the rail's button, asked a question.
                    click(view, findItem(root, QStringLiteral("shellHelp")));
                    when([=] { return shown(QStringLiteral("helpInput")); }, [=, &view, &result] {
                        findItem(root, QStringLiteral("helpInput"))->setProperty("text", QStringLiteral("πώς βάζω φίλτρα"));
                        click(view, findItem(root, QStringLiteral("helpSend")));
                        QTimer::singleShot(800, &view, [=, &view, &result] {
                            save(QStringLiteral("run_help.png"));
                            QTest::keyClick(&view, Qt::Key_Escape);
                            narrow();
                        });
                    }, view);
                });
            }, view);
        }, view);
    };
    const int code = Host::run(argc, argv, options);
    return code == 0 ? result : code;
}
