// Looks at the real application: runs it in this process against a backend, signs in through the
// login page's own fields and button, waits for the shell and saves a grab of it, wide and narrow,
// then opens the first listed business and grabs its card in the sheet and in the side panel.
// app_grab <server> <email> <password> <folder>. A helper for people, not a test.
// With BRONTAVELA_GRAB_AI=1 a stand-in model server on loopback is set up as the local AI
// endpoint, so the map's assistant search turns a phrase into filters; without it the search
// leads to the AI setup prompt and on to the settings.
// With BRONTAVELA_GRAB_ADMIN=1 (an administrator) it proposes a business, reviews it on the
// administration page and opens the duplicate review.
// With BRONTAVELA_GRAB_CALLS=1 (a seller's run) it goes from the shell straight to a business's card:
// calls it, records a callback, sets a deal and a new tag, books an appointment and saves its
// calendar file into the folder, writes a note, opens the history and ends on the today page.
#include "host.h"
#include "quick_find.h"
#include "server_preference.h"
#include "totp_code.h"

#include <QCoreApplication>
#include <QDateTime>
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
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <functional>

namespace {

/** Polls until the condition holds, then runs the step; gives up after the limit. */
void when(std::function<bool()> condition, std::function<void()> step, QQuickView &view, int triesLeft = 300)
{
    // The first check happens at once, so a condition that already holds runs its step before
    // when() returns to the caller.
    if (condition()) {
        step();
        return;
    }
    // At 100 ms a try, the default 300 tries are about 30 seconds and the 3000 of the update
    // download about five minutes. Giving up closes the window and leaves the exit result as it
    // was, which is 1 until a walk has set it to 0.
    if (triesLeft == 0) {
        std::fprintf(stderr, "app_grab: gave up waiting; the screen is in gave_up.png\n");
        view.grabWindow().save(QStringLiteral("gave_up.png"));
        view.close();
        return;
    }
    // Each retry is a fresh timer and not a blocking loop, so the application goes on working
    // between checks. The condition and step are copied into the timer, while the view is only
    // referred to; it is also the timer's context, so a pending retry dies with it.
    QTimer::singleShot(100, &view, [=, &view] { when(condition, step, view, triesLeft - 1); });
}

void click(QQuickView &view, QQuickItem *item)
{
    // A missing item is reported and skipped, not treated as fatal. The walks rely on this for
    // controls that only some users have, such as the invitation button on the team page.
    if (!item) {
        std::fprintf(stderr, "app_grab: nothing to click\n");
        return;
    }
    // The press goes to the window at the item's centre, so whatever lies on top there receives
    // it. An item scrolled out of view has to be brought in with reveal() first.
    QTest::mouseClick(&view, Qt::LeftButton, {}, item->mapToScene(item->boundingRect().center()).toPoint());
}

/** Answers every chat-completions request with the same filters, as a local model server would. */
class StandInModel final : public QTcpServer
{
public:
    StandInModel()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Takes every connection that is waiting, so none is left over if several have queued
            // up by the time this runs.
            while (QTcpSocket *socket = nextPendingConnection()) {
                // One request can arrive in several pieces, and this runs again for each. The
                // socket is the context, so the handler goes away with it.
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // Peeking leaves the bytes in the socket, so each call sees the request from
                    // its beginning and no buffer of its own is needed.
                    const QByteArray request = socket->peek(socket->bytesAvailable());
                    const qsizetype end = request.indexOf("\r\n\r\n");
                    // Header names may come in any case, so the search runs on a lower-cased copy;
                    // lower-casing keeps the length, so the position found also fits the original
                    // bytes.
                    const qsizetype length = request.mid(0, end).toLower().indexOf("content-length:");
                    // Without the blank line that ends the headers, or without a length, there is
                    // nothing to answer yet; the next piece of data brings another try.
                    if (end < 0 || length < 0)
                        return;
                    // "content-length:" is 15 characters long, so for "Content-Length: 42" the cut
                    // starts right after the colon, runs to the line's end and, once trimmed,
                    // gives 42.
                    const int size = request.mid(length + 15, request.indexOf("\r\n", length) - length - 15).trimmed().toInt();
                    // The 4 are the two line ends that close the headers. With the headers ending
                    // at byte 120 and a body of 300, nothing is answered before 424 bytes are in.
                    if (request.size() < end + 4 + size)
                        return;
                    // Removes the complete request from the socket, so that a further signal does
                    // not find it again and send a second answer.
                    socket->readAll();
                    // A message draft asks for a subject; everything else gets the filters (a
                    // dictation then keeps the rules' reading, field by field).
                    const bool draft = request.mid(end).contains("\"subject\"");
                    // The content is JSON text carried as a string inside the outer JSON, in the
                    // place where a chat model puts its words.
                    const QString content = draft
                        ? QStringLiteral(R"({"subject":"Προσφορά για ταμειακή","body":"Καλησπέρα {υπεύθυνος},\nόπως είπαμε στο τηλέφωνο, σας στέλνω την προσφορά.\n{το_όνομά_μου}, {εταιρεία_μου}"})")
                        : QStringLiteral(
                              R"({"categories":[],"areas":[],"statuses":["open"],"callbacks":[],"web":["none","platform_only"],"only_new":false,"include_chains":false})");
                    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}};
                    const QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message}};
                    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
                    // The length is counted on the encoded bytes, not on characters: a Greek
                    // letter takes two bytes in UTF-8, and a count of letters would cut the answer
                    // short.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only after the bytes written above have gone out; the disconnected
                    // signal below then deletes the socket.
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
    // Relies on writeServerPreference having run with the same folder; if the file is not there,
    // opening it for reading fails and the caller ends the program.
    QFile prefs(QDir(configHome).filePath(QStringLiteral("Brontavela/preferences.json")));
    if (!prefs.open(QIODevice::ReadOnly))
        return false;
    // The existing values are read first and written back together with the new ones, because
    // opening for writing empties the file and would otherwise lose the server and the looks.
    QJsonObject values = QJsonDocument::fromJson(prefs.readAll()).object();
    prefs.close();
    values.insert(QStringLiteral("ai.local.preset"), QStringLiteral("ollama"));
    values.insert(QStringLiteral("ai.local.url"), QStringLiteral("http://127.0.0.1:%1/v1").arg(port));
    values.insert(QStringLiteral("ai.local.model"), QStringLiteral("stand-in"));
    // write() gives -1 on failure and otherwise the number of bytes, so both a failed open and a
    // failed write come back as false.
    return prefs.open(QIODevice::WriteOnly) && prefs.write(QJsonDocument(values).toJson()) >= 0;
}

// The text travels in the event itself with an unknown key code, so Greek letters arrive whatever
// the keyboard layout. The events go to the window and from there to the item with the focus, so
// the caller has to put the focus in place first.
void type(QQuickView &view, const QString &text)
{
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

/** One step of a linear walk: waits for ready, acts, then gives the screen a moment. */
struct Step
{
    // Polled by when() until it holds, possibly many times, so it should only look and change
    // nothing.
    std::function<bool()> ready;
    // Runs once, right after ready has held; the next step is not looked at until the pause after
    // it is over.
    std::function<void()> act;
};

// The steps sit behind a shared pointer because the timers outlive the function that built the
// list; each pending timer holds it, and it is freed when the last one is done.
void walk(QQuickView &view, std::shared_ptr<const QList<Step>> steps, int at = 0)
{
    // Past the last step the walk simply stops and does not close the window; the last step has to
    // do that itself.
    if (at >= steps->size())
        return;
    when((*steps)[at].ready, [=, &view] {
        (*steps)[at].act();
        // The pause is all that separates a step from a following one whose condition is always
        // true, so such a step counts on the effect of the one before it being there within 700
        // ms.
        QTimer::singleShot(700, &view, [=, &view] { walk(view, steps, at + 1); });
    }, view);
}

/** Scrolls the flickable that holds item so that item is in view (for a click that reaches it). */
void reveal(QQuickItem *flickable, QQuickItem *item)
{
    // With either item missing nothing is scrolled; the click that follows then reports the
    // missing item.
    if (!flickable || !item)
        return;
    // Positions are measured against the content item, which moves with the scrolling, so the
    // result does not depend on how far the view is scrolled now.
    QQuickItem *content = flickable->property("contentItem").value<QQuickItem *>();
    const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
    // The furthest the content can scroll. It is held at zero for content shorter than the view,
    // since std::clamp needs its upper limit not to lie below the lower one.
    const qreal most = std::max(0.0, flickable->property("contentHeight").toReal() - flickable->height());
    // Aims to leave 120 pixels above the item. With a limit of 600, an item at 900 scrolls to 600,
    // one at 500 to 380 and one at 50 to 0.
    flickable->setProperty("contentY", std::clamp(y - 120, 0.0, most));
    // Lets events caused by the scroll run before the caller works out where to click.
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    // Four arguments and the program's own name. Exit code 2 marks wrong usage, while 1 stands for
    // a run that could not be set up or did not reach its end.
    if (argc != 5) {
        std::fprintf(stderr, "usage: app_grab <server> <email> <password> <folder>\n");
        return 2;
    }
    const QString server = QString::fromLocal8Bit(argv[1]);
    const QString email = QString::fromLocal8Bit(argv[2]);
    const QString password = QString::fromLocal8Bit(argv[3]);
    // The folder is not created here; if it does not exist, each grab is reported as not saved and
    // the walk goes on.
    const QDir folder(QString::fromLocal8Bit(argv[4]));

    // A configuration folder for this run only, so the user's own preferences are neither read nor
    // changed. It is deleted with its contents when main() ends, so it has to stay alive across
    // Host::run.
    QTemporaryDir config;
    // Has to be set before the application starts and looks up its configuration folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // APP_GRAB_LANG=en and APP_GRAB_LIGHT=1 look at the English interface and the light palette.
    QJsonObject looks;
    if (qEnvironmentVariable("APP_GRAB_LANG") == QLatin1String("en"))
        looks.insert(QStringLiteral("lang"), QStringLiteral("en"));
    if (qEnvironmentVariableIntValue("APP_GRAB_LIGHT") == 1)
        looks.insert(QStringLiteral("light"), true);
    // APP_GRAB_PALETTE=indigo (ocean, indigo, sunset, blue) looks at another palette.
    if (const QString palette = qEnvironmentVariable("APP_GRAB_PALETTE"); !palette.isEmpty())
        looks.insert(QStringLiteral("palette"), palette);
    if (!writeServerPreference(config.path(), server, looks))
        return 1;
    const bool withAi = qEnvironmentVariableIntValue("BRONTAVELA_GRAB_AI") == 1;
    StandInModel model;
    // The order inside the condition matters: listen() picks a free port, and only then can
    // addLocalAi write that port into the preferences. Both are skipped without the AI switch.
    if (withAi && (!model.listen(QHostAddress::LocalHost) || !addLocalAi(config.path(), model.serverPort())))
        return 1;

    // Failure until proven otherwise: only the final stretch of a walk sets this to 0, so a run
    // that gives up before it ends with 1.
    int result = 1;
    Host::Options options;
    options.dataDir = QStringLiteral(BRONTAVELA_DATA_DIR);
    // The helpers below are copied into timers that fire after this callback has returned, so they
    // capture each other by value; only the view and the result, which live on, are held by
    // reference. Each helper must be defined before the one that uses it, so the walk reads
    // backwards: the last pages come first, and the sign-in that starts everything stands at the
    // very end.
    options.onFirstFrame = [&](QQuickView &view) {
        // Opened again on the same port now that the event loop runs, so it can accept.
        if (withAi) {
            // Kept before close(), after which the server no longer has a port to ask for.
            const quint16 port = model.serverPort();
            model.close();
            // It must be the same port again, because the preference file already names it. A
            // failure is only reported; the walk goes on without answers from the model.
            if (!model.listen(QHostAddress::LocalHost, port))
                std::fprintf(stderr, "app_grab: the stand-in model could not listen again\n");
        }
        QQuickItem *root = view.contentItem();
        // Looks the item up anew on every call, as pages come and go. A missing or hidden item,
        // one under a hidden parent, and one without any width yet all count as not shown.
        const auto shown = [root](const QString &name) {
            QQuickItem *item = findItem(root, name);
            return item && item->isVisible() && item->width() > 0;
        };
        // A grab that cannot be written is named on the error output but stops nothing, so the
        // rest of the pictures are still taken.
        const auto save = [&view, folder](const QString &name) {
            const QString path = folder.absoluteFilePath(name);
            std::fprintf(stderr, "app_grab: %s %s\n", qPrintable(path), view.grabWindow().save(path) ? "saved" : "NOT saved");
        };
        // The settings tab from the rail, the whole page in one grab, then its update card, the
        // check and the dialog; a held release is downloaded with the dialog's button, and the
        // application ends when its installer starts.
        const auto updates = [=, &view, &result] {
            // This is the last stretch of the usual walk, reached from the card by way of the
            // management sheet, the details tab or the message dialog, so the window may arrive
            // here in another size.
            view.resize(1280, 720);
            QTimer::singleShot(500, &view, [=, &view, &result] {
                click(view, findItem(root, QStringLiteral("tab:/settings")));
                // Both the scroll area and the summary are awaited, as the height used next is
                // only right once the page has its content.
                when([=] { return shown(QStringLiteral("settingsScroll")) && shown(QStringLiteral("interestsSummary")); }, [=, &view, &result] {
                    QQuickItem *scroll = findItem(root, QStringLiteral("settingsScroll"));
                    // The window is made as tall as the content plus 80 pixels, so that one
                    // picture holds the whole page: content of 2400 gives a window of 2480.
                    view.resize(1280, int(scroll->property("contentHeight").toReal()) + 80);
                    // Waits with the event loop running, so the new size is laid out and drawn
                    // before the grab.
                    QTest::qWait(800);
                    save(QStringLiteral("run_settings.png"));
                    view.resize(1280, 720);
                    QTest::qWait(300);
                    QQuickItem *section = findItem(root, QStringLiteral("updateSection"));
                    // Measured inside the scrolled content and only after the window is back at
                    // 720, since the position is used for scrolling at that size.
                    const double y = section->mapToItem(scroll->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y();
                    // Leaves 40 pixels above the section, without scrolling past the top when it
                    // lies near it.
                    scroll->setProperty("contentY", std::max(0.0, y - 40));
                    when([=] { return shown(QStringLiteral("updateCheck")); }, [=, &view, &result] {
                        QTimer::singleShot(600, &view, [=, &view, &result] {
                        save(QStringLiteral("run_update_section.png"));
                        click(view, findItem(root, QStringLiteral("updateCheck")));
                        // The dialog's "later" button is the sign that the check has an answer to
                        // show.
                        when([=] { return shown(QStringLiteral("updateLater")); }, [=, &view, &result] {
                            QTimer::singleShot(300, &view, [=, &view, &result] {
                                save(QStringLiteral("run_update_dialog.png"));
                                // Counted as a success from here on: whatever happens with the
                                // download, the later waits leave the result at 0.
                                result = 0;
                                // Without an install button there is nothing to download, so the
                                // picture of the dialog ends the run.
                                if (!shown(QStringLiteral("updateInstall"))) {
                                    view.close();
                                    return;
                                }
                                click(view, findItem(root, QStringLiteral("updateInstall")));
                                // Downloading can take long, so this wait and the next get ten
                                // times the usual number of tries.
                                when([=] { return shown(QStringLiteral("updateProgressText")); }, [=, &view] {
                                    save(QStringLiteral("run_update_download.png"));
                                    // A started installer ends the application; a refused one leaves its sentence.
                                    when([=] { return shown(QStringLiteral("updateError")); }, [=, &view] {
                                        save(QStringLiteral("run_update_refused.png"));
                                        view.close();
                                    }, view, 3000);
                                }, view, 3000);
                            });
                        }, view);
                        });
                    }, view);
                }, view);
            });
        };
        // Searches below one page only. Names such as backButton are used by more than one page,
        // and a search from the root could find the button of a page lying underneath.
        const auto within = [root](const QString &page, const QString &name) {
            return findItem(findItem(root, page), name);
        };
        // The first business row of the list view, if one is shown.
        const auto firstRow = [root]() -> QQuickItem * {
            // Held in a std::function because a lambda cannot call itself by name. The search goes
            // depth first through the visual children, so "first" means first in the item tree.
            std::function<QQuickItem *(QQuickItem *)> walk = [&](QQuickItem *item) -> QQuickItem * {
                // The rows carry their own ending after "row_", so only the beginning is compared;
                // hidden rows are passed over.
                if (item->objectName().startsWith(QStringLiteral("row_")) && item->isVisible())
                    return item;
                for (QQuickItem *child : item->childItems())
                    if (QQuickItem *found = walk(child))
                        return found;
                // No row in this branch; at the top level this null tells the caller's wait that
                // the list has not been filled yet.
                return nullptr;
            };
            return walk(root);
        };
        // With BRONTAVELA_GRAB_DICTATION=1: the card's "Υπαγόρευση" tile, a note typed and organised,
        // saved to the card; then its "Μήνυμα" tile (the message dialog with a local endpoint, a
        // draft asked for; the setup prompt without one).
        const bool dictate = qEnvironmentVariableIntValue("BRONTAVELA_GRAB_DICTATION") == 1;
        // Both branches end in the settings walk, so the run goes on in the same way whether or
        // not a model is set up.
        const auto message = [=, &view, &result] {
            click(view, findItem(root, QStringLiteral("tileMessage")));
            if (!withAi) {
                when([=] { return shown(QStringLiteral("aiSetupText")); }, [=, &view, &result] {
                    QTimer::singleShot(400, &view, [=, &view, &result] {
                        save(QStringLiteral("run_card_message_setup.png"));
                        // The setup prompt is only looked at here; the assistant search has its
                        // own path into the settings.
                        QTest::keyClick(&view, Qt::Key_Escape);
                        QTimer::singleShot(400, &view, updates);
                    });
                }, view);
                return;
            }
            when([=] { return shown(QStringLiteral("aiMessageDraft")); }, [=, &view, &result] {
                QTimer::singleShot(400, &view, [=, &view, &result] {
                    save(QStringLiteral("run_card_message.png"));
                    click(view, findItem(root, QStringLiteral("aiMessageDraft")));
                    // An e-mail draft can be opened in the mail program; a business without e-mail gets an SMS.
                    when([=] { return shown(QStringLiteral("aiMessageBody")); }, [=, &view, &result] {
                        QTimer::singleShot(400, &view, [=, &view, &result] {
                            save(QStringLiteral("run_card_message_draft.png"));
                            click(view, findItem(root, QStringLiteral("aiMessageClose")));
                            QTimer::singleShot(400, &view, updates);
                        });
                    }, view);
                });
            }, view);
        };
        const auto dictation = [=, &view, &result] {
            click(view, findItem(root, QStringLiteral("tileDictation")));
            when([=] { return shown(QStringLiteral("dictationTranscript")); }, [=, &view, &result] {
                QTimer::singleShot(500, &view, [=, &view, &result] {
                    save(QStringLiteral("run_dictation_open.png"));
                    // The click gives the field the focus, without which the typed keys would go
                    // elsewhere.
                    click(view, findItem(root, QStringLiteral("dictationTranscript")));
                    // The dictation rules' tests read the same sentence as a callback on the
                    // coming Thursday at 11:00, so the review should show that day and time.
                    type(view, QStringLiteral("Ενδιαφέρεται, θέλει προσφορά, πάρε τηλέφωνο την Πέμπτη στις 11"));
                    QTimer::singleShot(300, &view, [=, &view, &result] {
                        save(QStringLiteral("run_dictation_capture.png"));
                        click(view, findItem(root, QStringLiteral("dictationOrganise")));
                        // Organising may ask the model first, so the review is awaited by its note
                        // field and not by a fixed pause.
                        when([=] { return shown(QStringLiteral("dictationNote")); }, [=, &view, &result] {
                            QTimer::singleShot(400, &view, [=, &view, &result] {
                                save(QStringLiteral("run_dictation_review.png"));
                                click(view, findItem(root, QStringLiteral("dictationSave")));
                                // The saved note in the notes tab, with the snack bar's word.
                                QTimer::singleShot(600, &view, [=, &view, &result] {
                                    click(view, findItem(root, QStringLiteral("tab_2")));
                                    QTimer::singleShot(600, &view, [=, &view, &result] {
                                        save(QStringLiteral("run_dictation_saved.png"));
                                        // Reached only in a dictation run: the message dialog
                                        // comes after the saved note and then leads on to the
                                        // settings.
                                        message();
                                    });
                                });
                            });
                        }, view);
                    });
                });
            }, view);
        };
        // The card's "more" menu and its management entry: the business management sheet, then closed.
        const auto manageSheet = [=, &view](std::function<void()> then) {
            // The continuation is passed in and is called on both paths below, so whoever calls
            // this does not need to know if the sheet could be opened.
            click(view, findItem(root, QStringLiteral("cardMore")));
            QTimer::singleShot(600, &view, [=, &view] {
                // A user without the management entry gets no sheet: Escape closes the menu again
                // and the walk goes on.
                if (!shown(QStringLiteral("menuManage"))) {
                    QTest::keyClick(&view, Qt::Key_Escape);
                    QTimer::singleShot(300, &view, then);
                    return;
                }
                click(view, findItem(root, QStringLiteral("menuManage")));
                // The sheet can show either of two controls for the seller, and one of them is
                // enough to know that it has loaded.
                when([=] { return shown(QStringLiteral("sellerChoice")) || shown(QStringLiteral("assigneeName")); }, [=, &view] {
                    QTimer::singleShot(800, &view, [=, &view] {
                        save(QStringLiteral("run_manage_sheet.png"));
                        click(view, findItem(root, QStringLiteral("closeSheet")));
                        QTimer::singleShot(300, &view, then);
                    });
                }, view);
            });
        };
        // The router is reached through the interface's property and called by name, so the
        // program needs no access to its type. The argument types have to match the method's,
        // hence the empty QVariant in second place. The interface must already be on screen.
        const auto push = [root](const QString &route) {
            QObject *router = findItem(root, QStringLiteral("routedInterface"))->property("router").value<QObject *>();
            QMetaObject::invokeMethod(router, "push", Q_ARG(QString, route), Q_ARG(QVariant, QVariant()));
        };
        // With BRONTAVELA_GRAB_ADMIN=1 (an administrator's run): a proposal made on the new-business
        // page, reviewed into the catalogue on the administration page, then a duplicate pair merged.
        const auto duplicatePages = [=, &view, &result] {
            push(QStringLiteral("/duplicate-review"));
            // An empty list is also an answer, so either a pair or the notice that there are none
            // ends the wait.
            when([=] { return shown(QStringLiteral("pairCard")) || shown(QStringLiteral("noPairs")); }, [=, &view, &result] {
                QTimer::singleShot(600, &view, [=, &view, &result] {
                    save(QStringLiteral("run_duplicates.png"));
                    // No pair to decide on is no failure: the administrator's run ends here with
                    // success.
                    if (!shown(QStringLiteral("sameBusiness"))) {
                        result = 0;
                        view.close();
                        return;
                    }
                    click(view, findItem(root, QStringLiteral("sameBusiness")));
                    when([=] { return shown(QStringLiteral("decisionConfirm")); }, [=, &view, &result] {
                        QTimer::singleShot(400, &view, [=, &view, &result] {
                            save(QStringLiteral("run_duplicate_merge.png"));
                            click(view, findItem(root, QStringLiteral("decisionConfirm")));
                            // Nothing on the page is awaited after the decision, so a fixed 2.5
                            // seconds stands in for the answer of the server.
                            QTimer::singleShot(2500, &view, [=, &view, &result] {
                                save(QStringLiteral("run_duplicate_merged.png"));
                                result = 0;
                                view.close();
                            });
                        });
                    }, view);
                });
            }, view);
        };
        const auto adminPages = [=, &view, &result] {
            push(QStringLiteral("/admin"));
            // The tab bar alone could come before its tabs are usable, so the reports tab is
            // awaited too.
            when([=] { return shown(QStringLiteral("adminTabs")) && shown(QStringLiteral("reportsTab")); }, [=, &view, &result] {
                QTimer::singleShot(1500, &view, [=, &view, &result] {
                    save(QStringLiteral("run_admin_reports.png"));
                    click(view, findItem(root, QStringLiteral("doNotCallTab")));
                    QTimer::singleShot(600, &view, [=, &view, &result] {
                        save(QStringLiteral("run_admin_do_not_call.png"));
                        click(view, findItem(root, QStringLiteral("proposalsTab")));
                        // Needs at least one proposal waiting for review. The walk sends one
                        // itself beforehand, on the new-business page; with an empty list the wait
                        // would run out and end the run.
                        when([=] { return shown(QStringLiteral("reviewButton")); }, [=, &view, &result] {
                            QTimer::singleShot(600, &view, [=, &view, &result] {
                                save(QStringLiteral("run_admin_proposals.png"));
                                click(view, findItem(root, QStringLiteral("reviewButton")));
                                when([=] { return shown(QStringLiteral("reviewCancel")); }, [=, &view, &result] {
                                    QTimer::singleShot(400, &view, [=, &view, &result] {
                                        save(QStringLiteral("run_admin_review.png"));
                                        // Approval may not be offered for a proposal; the dialog
                                        // is then cancelled, so that it does not stay over the
                                        // next pages.
                                        if (shown(QStringLiteral("reviewApprove")))
                                            click(view, findItem(root, QStringLiteral("reviewApprove")));
                                        else
                                            click(view, findItem(root, QStringLiteral("reviewCancel")));
                                        QTimer::singleShot(2500, &view, [=, &view, &result] {
                                            save(QStringLiteral("run_admin_reviewed.png"));
                                            // Runs last among the administrator's pages and is the
                                            // one that closes the window and sets the result.
                                            duplicatePages();
                                        });
                                    });
                                }, view);
                            });
                        }, view);
                    });
                });
            }, view);
        };
        const auto proposalPage = [=, &view, &result] {
            // Start of the administrator's walk: proposal, administration, duplicates. It replaces
            // the seller's pages completely, as the caller returns after starting it.
            view.resize(1280, 900);
            push(QStringLiteral("/new-business"));
            when([=] { return shown(QStringLiteral("categoryRow")); }, [=, &view, &result] {
                // The text is set directly on the inner inputs, so no focus is needed. The
                // category row awaited above is the sign that the form, and with it these fields,
                // exists.
                findItem(root, QStringLiteral("nameFieldInput"))->setProperty("text", QStringLiteral("Καφενείο Η Πλατεία"));
                findItem(root, QStringLiteral("addressFieldInput"))->setProperty("text", QStringLiteral("Πλατεία Αγίας Ειρήνης 3"));
                findItem(root, QStringLiteral("phoneFieldInput"))->setProperty("text", QStringLiteral("210 321 4567"));
                // the category's choice dialog looked at, then the first category and area taken from the page's lists
                QObject *model = findItem(root, QStringLiteral("page:NewBusinessPage"))->findChild<QObject *>(QStringLiteral("newBusinessModel"));
                // Used for both rows. The dialog is opened only for its picture and closed with
                // Escape; the choice itself goes through the page's model, which does not depend
                // on where an entry lies in the dialog.
                const auto choose = [=, &view](const QString &row, std::function<void()> then) {
                    click(view, findItem(root, row));
                    QTimer::singleShot(800, &view, [=, &view] {
                        save(QStringLiteral("run_new_business_%1.png").arg(row));
                        QTest::keyClick(&view, Qt::Key_Escape);
                        const bool category = row == QStringLiteral("categoryRow");
                        QVariantList rows;
                        // The return value is fetched by a direct call into the model. Categories
                        // are asked for with an empty search text, areas with the beginning of a
                        // name, which keeps the list short.
                        QMetaObject::invokeMethod(model, category ? "categoryChoices" : "areaChoices", Q_RETURN_ARG(QVariantList, rows),
                                                  Q_ARG(QString, category ? QString() : QStringLiteral("αθην")));
                        // With no entries nothing is chosen and the walk still goes on; otherwise
                        // the id of the first entry is taken.
                        if (!rows.isEmpty())
                            QMetaObject::invokeMethod(model, category ? "chooseCategory" : "chooseArea",
                                                      Q_ARG(QString, rows.first().toMap().value(QStringLiteral("id")).toString()));
                        QTimer::singleShot(400, &view, then);
                    });
                };
                // The area is chosen only in the continuation of the category, since the two
                // dialogs must not be open at the same time.
                choose(QStringLiteral("categoryRow"), [=, &view, &result] {
                    choose(QStringLiteral("areaRow"), [=, &view, &result] {
                        when([=] { return shown(QStringLiteral("pointMap")); }, [=, &view, &result] {
                            QTimer::singleShot(1500, &view, [=, &view, &result] {
                                // the map in view, then tapped at its middle
                                QQuickItem *scroll = findItem(root, QStringLiteral("proposalScroll"));
                                // The map has to be scrolled into view before the click, which
                                // would otherwise land outside the window or on another control.
                                scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toReal() - scroll->height()));
                                QCoreApplication::processEvents();
                                // The click hits the centre of the map and so sets the point of
                                // the business there.
                                click(view, findItem(root, QStringLiteral("pointMap")));
                                QTimer::singleShot(600, &view, [=, &view, &result] {
                                    save(QStringLiteral("run_new_business.png"));
                                    click(view, findItem(root, QStringLiteral("submitButton")));
                                    QTimer::singleShot(2500, &view, [=, &view, &result] {
                                        save(QStringLiteral("run_new_business_sent.png"));
                                        // The button is looked for inside this page, because other
                                        // pages have one of the same name.
                                        click(view, findItem(findItem(root, QStringLiteral("page:NewBusinessPage")),
                                                             QStringLiteral("backButton")));
                                        QTimer::singleShot(800, &view, adminPages);
                                    });
                                });
                            });
                        }, view);
                    });
                });
            }, view);
        };
        // A business opened from the list: its card in the sheet, then in the wide side panel.
        const auto card = [=, &view, &result] {
            // Back on the map, whichever page the earlier steps left open.
            QObject *router = findItem(root, QStringLiteral("routedInterface"))->property("router").value<QObject *>();
            // Starts from the map page, where the switch between list and map awaited next is
            // found.
            QMetaObject::invokeMethod(router, "go", Q_ARG(QString, QStringLiteral("/")), Q_ARG(QVariant, QVariant()));
            when([=] { return shown(QStringLiteral("viewList")); }, [=, &view, &result] {
                click(view, findItem(root, QStringLiteral("viewList")));
                // The rows arrive after the list view itself, so the wait is for a real row and
                // not only for the list.
                when([=] { return firstRow() != nullptr; }, [=, &view, &result] {
                    click(view, firstRow());
                    // The row is clicked first, while it can still be found; switching back to the
                    // map then shows the chosen business's card over it.
                    click(view, findItem(root, QStringLiteral("viewMap")));
                    when([=] { return shown(QStringLiteral("businessCard")); }, [=, &view, &result] {
                        QTimer::singleShot(800, &view, [=, &view, &result] {
                            save(QStringLiteral("run_card_narrow.png"));
                            // The window grows while the card is open, so the same card moves from
                            // the sheet to the side panel without being opened again.
                            view.resize(1280, 720);
                            QTimer::singleShot(800, &view, [=, &view, &result] {
                                save(QStringLiteral("run_card_wide.png"));
                                // BRONTAVELA_GRAB_DETAILS=1: the card's details tab as a user opens it, scrolled
                                // down to the company boxes; BRONTAVELA_GRAB_DETAILS_BUSINESS names a business
                                // to show first ("/?b=" and its id), e.g. one with registry data.
                                if (qEnvironmentVariableIntValue("BRONTAVELA_GRAB_DETAILS") == 1) {
                                    const QString other = qEnvironmentVariable("BRONTAVELA_GRAB_DETAILS_BUSINESS");
                                    // Without a named business the tab of the card already open is
                                    // shown.
                                    if (!other.isEmpty())
                                        QMetaObject::invokeMethod(router, "go", Q_ARG(QString, QStringLiteral("/?b=") + other),
                                                                  Q_ARG(QVariant, QVariant()));
                                    // Two seconds for the other business to load before its tab is
                                    // clicked; the same pause is kept when none was named.
                                    QTimer::singleShot(2000, &view, [=, &view] {
                                        click(view, findItem(root, QStringLiteral("tab_3")));
                                        QTimer::singleShot(5000, &view, [=, &view] {
                                            save(QStringLiteral("run_card_details.png"));
                                            auto *flick = findItem(root, QStringLiteral("businessCard"))->property("flickable").value<QQuickItem *>();
                                            // The furthest scroll position; it is negative when
                                            // the details fit without scrolling, which is why the
                                            // steps below raise it to 0.
                                            const qreal end = flick->property("contentHeight").toReal() - flick->height();
                                            // All four timers start together and fire at 700,
                                            // 1400, 2100 and 2800 ms. They aim at 620, 1240, 1860
                                            // and 2480, each cut off at the end: with an end of
                                            // 1500 the stops are 620, 1240, 1500 and 1500.
                                            for (const int step : {1, 2, 3, 4}) {
                                                QTimer::singleShot(step * 700, &view, [=] {
                                                    flick->setProperty("contentY", std::min<qreal>(step * 620, std::max<qreal>(0, end)));
                                                    // Taken 300 ms after its scroll and so before the
                                                    // next one at 700; the flag for the last step makes
                                                    // sure that the settings follow only once.
                                                    QTimer::singleShot(300, flick, [=] {
                                                        save(QStringLiteral("run_card_details_%1.png").arg(step));
                                                        if (step == 4)
                                                            updates();
                                                    });
                                                });
                                            }
                                        });
                                    });
                                    // The details run leaves here and goes straight to the
                                    // settings, so it contains neither dictation nor the
                                    // management sheet, even if both switches are set.
                                    return;
                                }
                                if (dictate)
                                    dictation();
                                else
                                    manageSheet(updates);
                            });
                        });
                    }, view);
                }, view);
            }, view);
        };
        // A seller's work on one card, each press through the control itself.
        const auto callsWalk = [=, &view, &result] {
            view.resize(1280, 900);
            // Searches in the card only and can return null, so the conditions below test the item
            // before asking whether it is visible.
            const auto in = [root](const QString &name) { return findItem(findItem(root, QStringLiteral("businessCard")), name); };
            // Prefers the control inside the card and scrolls it into view; if the card has none
            // of that name, the whole window is searched. That is how the same helper also presses
            // the rail's tabs and the buttons of dialogs.
            const auto press = [=, &view](const QString &name) {
                QQuickItem *card = findItem(root, QStringLiteral("businessCard"));
                QQuickItem *item = findItem(card, name);
                reveal(card ? card->property("flickable").value<QQuickItem *>() : nullptr, item);
                click(view, item ? item : findItem(root, name));
            };
            // Builds the name of a day button without leading zeros: three days after 2 March 2026
            // gives day_2026_3_5. The real date is used, as the pickers belong to the running
            // application.
            const auto dayName = [](int days) {
                const QDate d = QDate::currentDate().addDays(days);
                return QStringLiteral("day_%1_%2_%3").arg(d.year()).arg(d.month()).arg(d.day());
            };
            // Wraps shown() as a condition, so that the step list can name just the item to wait
            // for.
            const auto ready = [=](const QString &name) { return [=] { return shown(name); }; };
            // Filled when the card is open and read in the last step, long after this function has
            // returned, so it is shared between the two lambdas and not copied.
            auto calledId = std::make_shared<QString>();
            // The order is the walk: each step relies on what the ones before it left open,
            // focused or saved. A step with a condition that is always true has no item to wait
            // for and relies on the pause in walk().
            auto steps = std::make_shared<QList<Step>>(QList<Step>{
                {ready(QStringLiteral("viewList")), [=] { press(QStringLiteral("viewList")); }},
                {[=] { return firstRow() != nullptr; }, [=, &view] {
                     click(view, firstRow());
                     press(QStringLiteral("viewMap"));
                 }},
                {ready(QStringLiteral("callButton")), [=] {
                     *calledId = findItem(root, QStringLiteral("businessCard"))->property("model").value<QObject *>()->property("businessId").toString();
                     save(QStringLiteral("run_calls_card.png"));
                     press(QStringLiteral("callButton"));
                 }},
                {ready(QStringLiteral("outcome_callback")), [=] {
                     save(QStringLiteral("run_call_outcome.png"));
                     press(QStringLiteral("outcome_callback"));
                 }},
                {ready(dayName(1)), [=] {
                     // Tomorrow's button shows that the picker is open, though today's is the one
                     // pressed.
                     save(QStringLiteral("run_callback_picker.png"));
                     // today: the callback lands on today's list
                     press(dayName(0));
                 }},
                {[=] { return in(QStringLiteral("callbackRemove")) && in(QStringLiteral("callbackRemove"))->isVisible(); }, [=] {
                     // The control to remove a callback is on the card only now that one is set,
                     // so this picture shows the saved callback.
                     save(QStringLiteral("run_next_steps.png"));
                     press(QStringLiteral("dealValue"));
                 }},
                {[] { return true; }, [=, &view] {
                     QQuickItem *value = in(QStringLiteral("dealValue"));
                     // Emptied first so that an amount already there does not mix with the typed
                     // one; the press in the step before has put the focus into the field.
                     value->setProperty("text", QString());
                     // Written the Greek way, with a point for thousands and a comma for decimals,
                     // so the field's own reading of such numbers is used too.
                     type(view, QStringLiteral("1.234,56"));
                     QTest::keyClick(&view, Qt::Key_Return);
                 }},
                {[] { return true; }, [=] { press(QStringLiteral("dealStage")); }},
                {[] { return true; }, [=, &view] {
                     // Moves two entries down from the stage now selected and takes that one, so
                     // which stage is set depends on where the deal stood before.
                     QTest::keyClick(&view, Qt::Key_Down);
                     QTest::keyClick(&view, Qt::Key_Down);
                     QTest::keyClick(&view, Qt::Key_Return);
                 }},
                {[] { return true; }, [=] { press(QStringLiteral("tagNew")); }},
                {ready(QStringLiteral("newTagName")), [=, &view] {
                     // Typed without a click on the field, so the dialog must have given its name
                     // field the focus on opening.
                     type(view, QStringLiteral("Θέλει ταμειακή"));
                     press(QStringLiteral("tagColor_3"));
                     save(QStringLiteral("run_new_tag.png"));
                     press(QStringLiteral("newTagCreate"));
                 }},
                {[] { return true; }, [=] { press(QStringLiteral("appointmentNote")); }},
                {[] { return true; }, [=, &view] {
                     // Clears an earlier note before typing; the focus comes from the press in the
                     // previous step.
                     in(QStringLiteral("appointmentNote"))->setProperty("text", QString());
                     type(view, QStringLiteral("Παρουσίαση ταμειακής, φέρνω κατάλογο"));
                 }},
                {[] { return true; }, [=] { press(QStringLiteral("appointmentPick")); }},
                {ready(dayName(3)), [=] { press(dayName(3)); }},
                {ready(QStringLiteral("timeOk")), [=] {
                     // The time offered by the picker is accepted unchanged.
                     save(QStringLiteral("run_appointment_time.png"));
                     press(QStringLiteral("timeOk"));
                 }},
                {[=] { return in(QStringLiteral("appointmentIcs")) && in(QStringLiteral("appointmentIcs"))->isVisible(); }, [=] {
                     // The button for the calendar file shows that the appointment has been saved.
                     save(QStringLiteral("run_next_steps_done.png"));
                     press(QStringLiteral("appointmentIcs"));
                 }},
                {[] { return true; }, [=] {
                     save(QStringLiteral("run_ics_dialog.png"));
                     // The saver is not a visual item but an object child, so it is searched with
                     // findChild below the dialogs' item.
                     QObject *saver = findItem(root, QStringLiteral("cardCallDialogs"))->findChild<QObject *>(QStringLiteral("cardFileSaver"));
                     // Gives the save dialog its answer by code, so no file dialog of the system
                     // has to be operated; the file lands beside the pictures.
                     QMetaObject::invokeMethod(saver, "answer", Q_ARG(QString, folder.absoluteFilePath(QStringLiteral("run_appointment.ics"))));
                 }},
                {[] { return true; }, [=] {
                     save(QStringLiteral("run_ics_saved.png"));
                     press(QStringLiteral("tab_2"));
                 }},
                {ready(QStringLiteral("notesField")), [=, &view] {
                     // The press gives the field the focus and scrolls to it; the draft stays
                     // unsaved until the next step, so it can be pictured first.
                     press(QStringLiteral("notesField"));
                     type(view, QStringLiteral("Μίλησα με τον ιδιοκτήτη· θέλει προσφορά για δύο ταμειακές."));
                 }},
                {[] { return true; }, [=] {
                     save(QStringLiteral("run_notes_draft.png"));
                     press(QStringLiteral("notesSave"));
                 }},
                {[] { return true; }, [=] {
                     save(QStringLiteral("run_notes_saved.png"));
                     press(QStringLiteral("tab_1"));
                 }},
                {ready(QStringLiteral("historyRow_0")), [=] {
                     // The first history row is awaited, which shows that the call made above has
                     // been recorded.
                     save(QStringLiteral("run_history.png"));
                     press(QStringLiteral("tab:/today"));
                 }},
                {[=] { return shown(QStringLiteral("callback_") + *calledId); }, [=, &view, &result] {
                     // The list names its rows by business, so the id kept from the card finds
                     // exactly the one that was called. It is there because today was picked as
                     // the callback's day.
                     QQuickItem *row = findItem(root, QStringLiteral("callback_") + *calledId);
                     reveal(findItem(root, QStringLiteral("todayList")), row);
                     QTimer::singleShot(800, &view, [=, &view, &result] {
                         save(QStringLiteral("run_today_after_call.png"));
                         // Last step: the walk itself only stops, so the result is set and the
                         // window closed here.
                         result = 0;
                         view.close();
                     });
                 }},
            });
            QObject *router = findItem(root, QStringLiteral("routedInterface"))->property("router").value<QObject *>();
            // The first step waits for the list switch of the map page, so the router is sent
            // there before the walk begins.
            QMetaObject::invokeMethod(router, "go", Q_ARG(QString, QStringLiteral("/")), Q_ARG(QVariant, QVariant()));
            walk(view, steps);
        };
        // With BRONTAVELA_GRAB_IMPORT naming a CSV file (an administrator's run): the import page as
        // the team page's administration menu opens it, that file picked and imported.
        const QString importFile = qEnvironmentVariable("BRONTAVELA_GRAB_IMPORT");
        // Takes the place of the card walk when a file is named, and ends the run itself.
        const auto importPage = [=, &view, &result] {
            view.resize(1280, 900);
            QObject *router = findItem(root, QStringLiteral("routedInterface"))->property("router").value<QObject *>();
            QMetaObject::invokeMethod(router, "push", Q_ARG(QString, QStringLiteral("/import")), Q_ARG(QVariant, QVariant()));
            when([=] { return shown(QStringLiteral("page:ImportPage")); }, [=, &view, &result] {
                QObject *model = findItem(root, QStringLiteral("page:ImportPage"))->findChild<QObject *>(QStringLiteral("importModel"));
                // The file is handed to the model directly, as the system's file dialog cannot be
                // clicked through from here.
                QMetaObject::invokeMethod(model, "readFile", Q_ARG(QUrl, QUrl::fromLocalFile(importFile)));
                // An unset variable gives an empty string, so no default category is set then.
                model->setProperty("defaultCategory", qEnvironmentVariable("BRONTAVELA_GRAB_IMPORT_CATEGORY"));
                QTimer::singleShot(800, &view, [=, &view, &result] {
                    save(QStringLiteral("run_import_mapping.png"));
                    QMetaObject::invokeMethod(model, "startImport");
                    // The report may show while the import is still running, so the model must
                    // also have finished.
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
        // The last fork of the usual walk: the narrow shell is pictured in either case, then comes
        // the import or the business card.
        const auto narrow = [=, &view, &result] {
            view.resize(480, 720);
            QTimer::singleShot(500, &view, [=] {
                save(QStringLiteral("run_shell_narrow.png"));
                if (!importFile.isEmpty()) {
                    importPage();
                    return;
                }
                card();
            });
        };
        // The offer after the first frame comes over the login page: looked at, then put off.
        const auto offer = [=, &view](std::function<void()> then) {
            // An offer may or may not come, so after 1.5 seconds the page is looked at once;
            // without an offer the continuation simply follows 300 ms later.
            QTimer::singleShot(1500, &view, [=, &view] {
                if (shown(QStringLiteral("updateLater"))) {
                    save(QStringLiteral("run_update_offer.png"));
                    click(view, findItem(root, QStringLiteral("updateLater")));
                }
                QTimer::singleShot(300, &view, then);
            });
        };
        // The team's pages from the rail, as a user reaches them: statistics, the team, its
        // coverage, a member's area dialog and the assignments behind it.
        const auto teamPages = [=, &view, &result] {
            // after the help dialog has gone
            QTimer::singleShot(1000, &view, [=, &view] { click(view, findItem(root, QStringLiteral("tab:/stats"))); });
            // Counted from the same moment as the timer above: the click falls at 1 second and the
            // picture at 4, which leaves the statistics 3 seconds to load.
            QTimer::singleShot(4000, &view, [=, &view, &result] {
                save(QStringLiteral("run_stats.png"));
                // The second picture, scrolled to the end, is taken only when the page has its
                // scroll area; otherwise the walk goes on to the team.
                if (QQuickItem *scroll = within(QStringLiteral("page:StatsPage"), QStringLiteral("statsScroll"))) {
                    scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
                    QCoreApplication::processEvents();
                    save(QStringLiteral("run_stats_end.png"));
                }
                click(view, findItem(root, QStringLiteral("tab:/team")));
                QTimer::singleShot(3000, &view, [=, &view, &result] {
                    save(QStringLiteral("run_team.png"));
                    // an owner's new invitation code (a seller's page has no such button)
                    click(view, within(QStringLiteral("page:TeamPage"), QStringLiteral("newCodeButton")));
                    QTimer::singleShot(1500, &view, [=] { save(QStringLiteral("run_team_invite.png")); });
                    // This timer and its neighbours start together: the invitation is pictured at
                    // 1500 ms, the coverage opened at 1600 and pictured at 4600, so it has 3
                    // seconds to load.
                    QTimer::singleShot(1600, &view, [=, &view] {
                        click(view, within(QStringLiteral("page:TeamPage"), QStringLiteral("coverageButton")));
                    });
                    QTimer::singleShot(4600, &view, [=, &view, &result] {
                        save(QStringLiteral("run_coverage.png"));
                        click(view, within(QStringLiteral("page:CoveragePage"), QStringLiteral("backButton")));
                        QTimer::singleShot(1000, &view, [=, &view, &result] {
                            QQuickItem *areas = within(QStringLiteral("page:TeamPage"), QStringLiteral("areasButton"));
                            // Without a visible areas button the dialog, assignments and reports
                            // are left out, and the walk goes straight on to the narrow window.
                            if (!areas || !areas->isVisible()) {
                                narrow();
                                return;
                            }
                            click(view, areas);
                            QTimer::singleShot(1000, &view, [=, &view, &result] {
                                save(QStringLiteral("run_team_areas.png"));
                                click(view, within(QStringLiteral("page:TeamPage"), QStringLiteral("assignmentsButton")));
                                QTimer::singleShot(3000, &view, [=, &view, &result] {
                                    save(QStringLiteral("run_assignments.png"));
                                    click(view, within(QStringLiteral("page:BusinessWorkflowPage"), QStringLiteral("reportsTab")));
                                    QTimer::singleShot(800, &view, [=, &view, &result] {
                                        save(QStringLiteral("run_reports.png"));
                                        // the owner closes the first report; the list loads again without it
                                        click(view, within(QStringLiteral("page:BusinessWorkflowPage"), QStringLiteral("resolveButton")));
                                        // Leaves the server time to close the report and the list
                                        // time to load again, as nothing on the page is awaited
                                        // for it.
                                        QTimer::singleShot(2500, &view, [=] {
                                            save(QStringLiteral("run_reports_closed.png"));
                                            narrow();
                                        });
                                    });
                                });
                            });
                        });
                    });
                });
            });
        };
        // The day: the today tab, the route planner from its button, the notifications.
        const auto dayPages = [=, &view, &result] {
            // The fixed pause lets the click that led here settle; from then on each page is
            // awaited by an item of its own and given another 1.5 seconds for its data.
            QTimer::singleShot(800, &view, [=, &view, &result] {
                click(view, findItem(root, QStringLiteral("tab:/today")));
                when([=] { return shown(QStringLiteral("openRoutePlanner")); }, [=, &view, &result] {
                    QTimer::singleShot(1500, &view, [=, &view, &result] {
                        save(QStringLiteral("run_today.png"));
                        click(view, findItem(root, QStringLiteral("openRoutePlanner")));
                        when([=] { return shown(QStringLiteral("routeHeadline")); }, [=, &view, &result] {
                            QTimer::singleShot(1500, &view, [=, &view, &result] {
                                save(QStringLiteral("run_route_plan.png"));
                                click(view, findItem(root, QStringLiteral("backButton")));
                                // The tab in the rail is awaited because it shows again once the
                                // route planner has been left.
                                when([=] { return shown(QStringLiteral("tab:/notifications")); }, [=, &view, &result] {
                                    click(view, findItem(root, QStringLiteral("tab:/notifications")));
                                    when([=] { return shown(QStringLiteral("openAlerts")); }, [=, &view, &result] {
                                        QTimer::singleShot(1500, &view, [=, &view, &result] {
                                            save(QStringLiteral("run_notifications.png"));
                                            teamPages();
                                        });
                                    }, view);
                                }, view);
                            });
                        }, view);
                    });
                }, view);
            });
        };
        // The registry radar tab from the rail, once its leads are in.
        const auto gemiPages = [=, &view, &result] {
            QTimer::singleShot(300, &view, [=, &view] {
                click(view, findItem(root, QStringLiteral("tab:/gemi")));
                // Waits for the first entry, not only for the page, so the run gives up here if
                // the list stays empty for the whole wait.
                when([=] { return shown(QStringLiteral("gemiLead:0")); }, [=, &view] {
                    QTimer::singleShot(500, &view, [=] {
                        save(QStringLiteral("run_gemi.png"));
                        // The pages form a chain: search, radar, day, team, narrow window, card,
                        // settings. Each starts the next one when its last picture is saved.
                        dayPages();
                    });
                }, view);
            });
        };
        // The map's assistant search, typed and asked the way a user does.
        const auto assistant = [=, &view] {
            // Gives the search field the focus for the typing that follows.
            click(view, findItem(root, QStringLiteral("searchField")));
            type(view, QStringLiteral("ανοιχτές χωρίς site"));
            QTimer::singleShot(600, &view, [=, &view] {
                click(view, findItem(root, QStringLiteral("searchAsk")));
                // With the model, the answer changes the filters and brings no new item to wait
                // for, hence the fixed pause; without it, the setup prompt appears and can be
                // awaited.
                if (withAi) {
                    QTimer::singleShot(2500, &view, [=] {
                        save(QStringLiteral("run_ai_filters.png"));
                        gemiPages();
                    });
                    return;
                }
                when([=] { return shown(QStringLiteral("aiSetupText")); }, [=, &view] {
                    QTimer::singleShot(400, &view, [=, &view] {
                        save(QStringLiteral("run_ai_setup.png"));
                        // Follows the prompt's own button into the settings, so this path is
                        // pictured as well before the two branches meet again.
                        click(view, findItem(root, QStringLiteral("aiSetupOpen")));
                        QTimer::singleShot(1200, &view, [=] {
                            save(QStringLiteral("run_ai_settings.png"));
                            gemiPages();
                        });
                    });
                }, view);
            });
        };
        // Start of the whole walk. The sign-in runs as the continuation of the offer, since an
        // open update dialog would lie over the login page and catch the click on its button.
        when([=] { return shown(QStringLiteral("emailField")); }, [=, &view, &result] { offer([=, &view, &result] {
            save(QStringLiteral("run_login.png"));
            findItem(root, QStringLiteral("emailField"))->setProperty("text", email);
            findItem(root, QStringLiteral("passwordField"))->setProperty("text", password);
            click(view, findItem(root, QStringLiteral("submitButton")));
            // An administrator passes the second factor first: set up with the shown key, then its code.
            const auto secondFactor = [=, &view] {
                // The wait below also ends when the shell is there at once, as for a user without
                // a second factor; then there is nothing to do.
                if (shown(QStringLiteral("appShell")))
                    return;
                // Page models are object children of their page, which sits in the visual tree only.
                QQuickItem *page = findItem(root, QStringLiteral("page:MfaPage"));
                QObject *mfa = page ? page->findChild<QObject *>(QStringLiteral("mfaModel")) : nullptr;
                if (!mfa)
                    return;
                const auto verify = [=, &view] {
                    // Read only when verify runs, at which point the key is known. The code
                    // depends on the current time and is valid only briefly, so it is worked out
                    // right before the click.
                    const QString secret = mfa->property("secret").toString();
                    findItem(root, QStringLiteral("mfaCodeField"))->setProperty("text",
                        totp(secret, QDateTime::currentSecsSinceEpoch()));
                    click(view, findItem(root, QStringLiteral("verifyButton")));
                };
                if (shown(QStringLiteral("enrollButton"))) {
                    click(view, findItem(root, QStringLiteral("enrollButton")));
                    // The key shows once the user asks for it, as one would to type it into an app.
                    when([=] { return shown(QStringLiteral("secretButton")); }, [=, &view] {
                        // The call switches the key between shown and hidden, so it is made only
                        // while the key is still empty; otherwise it would hide it again.
                        if (mfa->property("secret").toString().isEmpty())
                            QMetaObject::invokeMethod(mfa, "toggleSecret");
                        // The key arrives some time after it was asked for, so the code waits
                        // until it is there.
                        when([=] { return !mfa->property("secret").toString().isEmpty(); }, verify, view);
                    }, view);
                }
            };
            // Two waits run side by side from here: this one handles the second factor if it comes
            // up, the next one waits for the shell in both cases. The second wait therefore has to
            // cover the time of the enrolment too.
            when([=] { return shown(QStringLiteral("appShell")) || shown(QStringLiteral("enrollButton")); },
                 secondFactor, view);
            when([=] { return shown(QStringLiteral("appShell")); }, [=, &view, &result] {
                // The controller's answers (team, agenda, notifications) arrive after the shell.
                QTimer::singleShot(4000, &view, [=, &view, &result] {
                    save(QStringLiteral("run_shell_wide.png"));
                    // The administrator's switch is looked at first, so it wins if both are set.
                    // Each of the two walks closes the window itself and leaves out the usual
                    // pages.
                    if (qEnvironmentVariableIntValue("BRONTAVELA_GRAB_ADMIN") == 1) {
                        proposalPage();
                        return;
                    }
                    if (qEnvironmentVariableIntValue("BRONTAVELA_GRAB_CALLS") == 1) {
                        callsWalk();
                        return;
                    }
                    // The help assistant from the rail's button, asked a question.
                    click(view, findItem(root, QStringLiteral("shellHelp")));
                    when([=] { return shown(QStringLiteral("helpInput")); }, [=, &view, &result] {
                        // The question is set directly as the field's text and sent with the
                        // button; no typing or focus is involved.
                        findItem(root, QStringLiteral("helpInput"))->setProperty("text", QStringLiteral("πώς βάζω φίλτρα"));
                        click(view, findItem(root, QStringLiteral("helpSend")));
                        QTimer::singleShot(800, &view, [=, &view, &result] {
                            save(QStringLiteral("run_help.png"));
                            QTest::keyClick(&view, Qt::Key_Escape);
                            // Escape closes the help first, as the search field of the map lies
                            // behind the dialog.
                            QTimer::singleShot(500, &view, assistant);
                        });
                    }, view);
                });
            }, view);
        }); }, view);
    };
    // Runs until the application ends; everything the callback holds by reference belongs to this
    // function and stays alive that long.
    const int code = Host::run(argc, argv, options);
    // A failure of the application itself takes precedence; otherwise the walk's own result is the
    // exit code, 0 only if it came to its end.
    return code == 0 ? result : code;
}
