// Looks at the real application: runs it in this process against a backend, signs in through the
// login page's own fields and button, waits for the shell and saves a grab of it, wide and narrow.
// app_grab <server> <email> <password> <folder>. A helper for people, not a test.
// With BRONTAVELA_GRAB_AI=1 a stand-in model server on loopback is set up as the local AI
// endpoint, so the map's assistant search turns a phrase into filters; without it the search
// leads to the AI setup prompt and on to the settings.
#include "host.h"
#include "quick_find.h"
#include "server_preference.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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
        std::fprintf(stderr, "app_grab: gave up waiting\n");
        view.close();
        return;
    }
    QTimer::singleShot(100, &view, [=, &view] { when(condition, step, view, triesLeft - 1); });
}

void click(QQuickView &view, QQuickItem *item)
{
    QTest::mouseClick(&view, Qt::LeftButton, {}, item->mapToScene(item->boundingRect().center()).toPoint());
}

/** Answers every chat-completions request with the same filters, as a local model server would. */
class StandInModel final : public QTcpServer
{
public:
    StandInModel()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    const QByteArray request = socket->peek(socket->bytesAvailable());
                    const qsizetype end = request.indexOf("\r\n\r\n");
                    const qsizetype length = request.mid(0, end).toLower().indexOf("content-length:");
                    if (end < 0 || length < 0)
                        return;
                    const int size = request.mid(length + 15, request.indexOf("\r\n", length) - length - 15).trimmed().toInt();
                    if (request.size() < end + 4 + size)
                        return;
                    socket->readAll();
                    const QString filters = QStringLiteral(
                        R"({"categories":[],"areas":[],"statuses":["open"],"callbacks":[],"web":["none","platform_only"],"only_new":false,"include_chains":false})");
                    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), filters}};
                    const QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message}};
                    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

/** Adds the local AI endpoint to the preference file that writeServerPreference wrote. */
bool addLocalAi(const QString &configHome, quint16 port)
{
    QFile prefs(QDir(configHome).filePath(QStringLiteral("Brontavela/preferences.json")));
    if (!prefs.open(QIODevice::ReadOnly))
        return false;
    QJsonObject values = QJsonDocument::fromJson(prefs.readAll()).object();
    prefs.close();
    values.insert(QStringLiteral("ai.local.preset"), QStringLiteral("ollama"));
    values.insert(QStringLiteral("ai.local.url"), QStringLiteral("http://127.0.0.1:%1/v1").arg(port));
    values.insert(QStringLiteral("ai.local.model"), QStringLiteral("stand-in"));
    return prefs.open(QIODevice::WriteOnly) && prefs.write(QJsonDocument(values).toJson()) >= 0;
}

void type(QQuickView &view, const QString &text)
{
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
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
    const bool withAi = qEnvironmentVariableIntValue("BRONTAVELA_GRAB_AI") == 1;
    StandInModel model;
    if (withAi && (!model.listen(QHostAddress::LocalHost) || !addLocalAi(config.path(), model.serverPort())))
        return 1;

    int result = 1;
    Host::Options options;
    options.dataDir = QStringLiteral(BRONTAVELA_DATA_DIR);
    options.onFirstFrame = [&](QQuickView &view) {
        // Opened again on the same port now that the event loop runs, so it can accept.
        if (withAi) {
            const quint16 port = model.serverPort();
            model.close();
            if (!model.listen(QHostAddress::LocalHost, port))
                std::fprintf(stderr, "app_grab: the stand-in model could not listen again\n");
        }
        QQuickItem *root = view.contentItem();
        const auto shown = [root](const QString &name) {
            QQuickItem *item = findItem(root, name);
            return item && item->isVisible() && item->width() > 0;
        };
        const auto save = [&view, folder](const QString &name) {
            const QString path = folder.absoluteFilePath(name);
            std::fprintf(stderr, "app_grab: %s %s\n", qPrintable(path), view.grabWindow().save(path) ? "saved" : "NOT saved");
        };
        const auto narrow = [=, &view, &result] {
            view.resize(480, 720);
            QTimer::singleShot(500, &view, [=, &view, &result] {
                save(QStringLiteral("run_shell_narrow.png"));
                result = 0;
                view.close();
            });
        };
        // The map's assistant search, typed and asked the way a user does.
        const auto assistant = [=, &view] {
            click(view, findItem(root, QStringLiteral("searchField")));
            type(view, QStringLiteral("ανοιχτές χωρίς site"));
            QTimer::singleShot(600, &view, [=, &view] {
                click(view, findItem(root, QStringLiteral("searchAsk")));
                if (withAi) {
                    QTimer::singleShot(2500, &view, [=] {
                        save(QStringLiteral("run_ai_filters.png"));
                        narrow();
                    });
                    return;
                }
                when([=] { return shown(QStringLiteral("aiSetupText")); }, [=, &view] {
                    QTimer::singleShot(400, &view, [=, &view] {
                        save(QStringLiteral("run_ai_setup.png"));
                        click(view, findItem(root, QStringLiteral("aiSetupOpen")));
                        QTimer::singleShot(1200, &view, [=] {
                            save(QStringLiteral("run_ai_settings.png"));
                            narrow();
                        });
                    });
                }, view);
            });
        };
        when([=] { return shown(QStringLiteral("emailField")); }, [=, &view, &result] {
            save(QStringLiteral("run_login.png"));
            findItem(root, QStringLiteral("emailField"))->setProperty("text", email);
            findItem(root, QStringLiteral("passwordField"))->setProperty("text", password);
            click(view, findItem(root, QStringLiteral("submitButton")));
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
                            QTimer::singleShot(500, &view, assistant);
                        });
                    }, view);
                });
            }, view);
        }, view);
    };
    const int code = Host::run(argc, argv, options);
    return code == 0 ? result : code;
}
