// The settings tab under the real router and shell, over a real browse controller and a local
// backend: the team's categories (owner and seller), the call goal, tags and scripts with text
// that was not saved, account deletion with its two steps, and appearance changes that rebuild
// the interface on the same route, with grabs of the whole page in both languages and the four
// palettes. Presses are real mouse clicks.
#include "app_cache.h"
#include "app_environment.h"
#include "app_settings.h"
#include "auth_services.h"
#include "await_task.h"
#include "backend/backend_client.h"
#include "backend_errors.h"
#include "brontavela_app.h"
#include "browse_controller.h"
#include "browse_shell_controller.h"
#include "business_map_model.h"
#include "call_goal_model.h"
#include "category_icons.h"
#include "new_business_page.h"
#include "connection.h"
#include "frame_scene.h"
#include "i18n.h"
#include "repository_clients.h"
#include "scripts_tags_model.h"
#include "settings_page_model.h"
#include "settings_services.h"
#include "shell_controller.h"
#include "shell_scope.h"
#include "test_backend.h"

#include <QFile>
#include <QRegularExpression>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kOwner = QStringLiteral("5a000000-0000-0000-0000-000000000001");
const QString kSeller = QStringLiteral("5a000000-0000-0000-0000-000000000002");
const QString kTeam = QStringLiteral("55000000-0000-0000-0000-000000000000");
const QString kCafe = QStringLiteral("5c000000-0000-0000-0000-000000000001");
const QString kTaverna = QStringLiteral("5c000000-0000-0000-0000-000000000002");
const QString kBakery = QStringLiteral("5c000000-0000-0000-0000-000000000003");
const QString kGeneralScript = QStringLiteral("Καλημέρα, λέγομαι Όνομα.");

void useLooks(AppPalette palette, bool light, AppLang lang)
{
    AppSettings::instance()->update({.palette = palette, .light = light, .lang = lang});
}

/** Typed into the focused field, one key at a time. */
void type(QQuickView &view, const QString &text)
{
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

BusinessCategory category(const QString &id, const QString &name, const QString &section)
{
    return BusinessCategory{id, name, section};
}

/** The real account operations, with a sign-out that can be made to fail. */
class ScriptedAccount final : public AccountSession
{
public:
    bool refuseDeletion = false;
    bool failSignOut = false;
    bool forgotten = false;
    QCoro::Task<void> deleteAccount(QString confirmation) override
    {
        if (refuseDeletion)
            throw DatabaseError(QStringLiteral("P0001"), QStringLiteral("deletion refused here"));
        co_await m_real.deleteAccount(confirmation);
    }
    QCoro::Task<void> signOut() override
    {
        if (failSignOut)
            throw std::runtime_error("the sign-out did not reach the server");
        co_await m_real.signOut();
    }
    QCoro::Task<void> forgetSession() override
    {
        forgotten = true;
        co_await m_real.forgetSession();
    }

private:
    // The operations over the process's client, as the application has them.
    AccountSession &m_real = [] () -> AccountSession & {
        SettingsServices::setAccountOverride(nullptr);
        return SettingsServices::account();
    }();
};

} // namespace

class TestSettingsPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void summaries_data();
    void summaries();
    void goalValues_data();
    void goalValues();
    void versionLine();

    void ownerSavesTheTeamCategories();
    void sellerSeesNoOwnerControls();
    void ownerChangesTheCallGoal();
    void tagsAndScripts();
    void scriptTextIsNeverLost();
    void accountDeletion_data();
    void accountDeletion();
    void deletionNoticeOnTheSignInPageThatFollows_data();
    void deletionNoticeOnTheSignInPageThatFollows();
    void appearanceRebuildsOnTheSameRoute_data();
    void appearanceRebuildsOnTheSameRoute();
    void pinsKeepTheirIconsBetweenTabs();
    void proposalSentThroughTheForm_data();
    void proposalSentThroughTheForm();

private:
    struct Scene : FrameScene
    {
        bool open(QSize size) { return openSignedIn(size); }
        [[nodiscard]] BrowseController *controller() const
        {
            return qobject_cast<BrowseController *>(ShellScope::maybeOf(find(QStringLiteral("shellContent"))));
        }
        template <typename T>
        [[nodiscard]] T *model(const QString &name) const
        {
            QQuickItem *page = find(QStringLiteral("page:SettingsPage"));
            return page ? page->findChild<T *>(name) : nullptr;
        }
        [[nodiscard]] SettingsPageModel *settings() const { return model<SettingsPageModel>(QStringLiteral("settingsModel")); }
        bool press(const QString &name)
        {
            return reveal(QStringLiteral("settingsScroll"), name) && click(name);
        }
    };
    /** The shell of the user on the settings tab, its first load done. */
    bool openSettings(Scene &scene, const QString &userId, QSize size = {1100, 900});
    void signIn(const QString &userId);
    BackendClient *client(const QString &userId);
    QString sql(const QString &query);

    TestBackend m_backend;
    std::unique_ptr<FrameTestSettings> m_settings;
    RepositoryClients m_signIns{m_backend};
    std::map<QString, std::unique_ptr<BackendClient>> m_clients;
    QString m_user;
};

void TestSettingsPage::initTestCase()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    m_settings = std::make_unique<FrameTestSettings>();
    AppCache::init();
    QFile fixture(QStringLiteral(SETTINGS_FIXTURE));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    QVERIFY2(m_backend.start(QString::fromUtf8(fixture.readAll())), qPrintable(m_backend.errorString()));
    ShellServices::setControllerFactory([this] { return std::make_unique<BrowseShellController>(client(m_user)); });
}

void TestSettingsPage::cleanupTestCase()
{
    SettingsServices::setAccountOverride(nullptr);
    AuthServices::setClient(nullptr);
    ShellServices::setControllerFactory({});
    m_clients.clear();
    m_backend.stop();
    AppCache::reset();
}

void TestSettingsPage::cleanup()
{
    useLooks(AppPalette::ocean, false, AppLang::el);
    SettingsServices::setAccountOverride(nullptr);
}

BackendClient *TestSettingsPage::client(const QString &userId)
{
    auto &client = m_clients[userId];
    if (!client)
        client = m_signIns.clientFor(userId);
    return client.get();
}

void TestSettingsPage::signIn(const QString &userId)
{
    m_user = userId;
    AuthServices::setClient(client(userId));
}

QString TestSettingsPage::sql(const QString &query)
{
    QString error;
    const QByteArray value = m_backend.value(query, &error);
    if (!error.isEmpty())
        qWarning() << error;
    return QString::fromUtf8(value);
}

bool TestSettingsPage::openSettings(Scene &scene, const QString &userId, QSize size)
{
    signIn(userId);
    if (!scene.open(size))
        return false;
    // As the application root does: a settings revision rebuilds the routed interface.
    scene.root.app()->followSettings(AppSettings::instance());
    if (!QTest::qWaitFor([&] { return scene.controller() && scene.controller()->loaded(); }, 15000))
        return false;
    if (!scene.click(QStringLiteral("tab:/settings")))
        return false;
    return QTest::qWaitFor([&] { return scene.settings() && !scene.settings()->loading(); }, 15000)
        && scene.settings()->errorText().isEmpty();
}

void TestSettingsPage::summaries_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("summary");
    const QString a1 = QStringLiteral("a1"), a2 = QStringLiteral("a2"), a3 = QStringLiteral("a3");
    const QString b1 = QStringLiteral("b1"), b2 = QStringLiteral("b2"), b3 = QStringLiteral("b3");
    QTest::newRow("nothing chosen is everything") << QStringList{} << "Όλες οι κατηγορίες (6)";
    QTest::newRow("a whole section and two of another")
        << QStringList{b3, a1, a2, a3, b1} << "Εστίαση (όλη) · Τρόφιμα: Αρτοποιείο, Φούρνος";
    QTest::newRow("sections in the categories' order") << QStringList{b2, a2} << "Εστίαση: Ταβέρνα · Τρόφιμα: Κρεοπωλείο";
    QTest::newRow("an unknown id counts for nothing") << QStringList{a1, QStringLiteral("gone")} << "Εστίαση: Καφετέρια";
}

void TestSettingsPage::summaries()
{
    QFETCH(QStringList, ids);
    QFETCH(QString, summary);
    const QList<BusinessCategory> categories{
        category(QStringLiteral("a1"), QStringLiteral("Καφετέρια"), QStringLiteral("Εστίαση")),
        category(QStringLiteral("a2"), QStringLiteral("Ταβέρνα"), QStringLiteral("Εστίαση")),
        category(QStringLiteral("a3"), QStringLiteral("Ψητοπωλείο"), QStringLiteral("Εστίαση")),
        category(QStringLiteral("b1"), QStringLiteral("Αρτοποιείο"), QStringLiteral("Τρόφιμα")),
        category(QStringLiteral("b2"), QStringLiteral("Κρεοπωλείο"), QStringLiteral("Τρόφιμα")),
        category(QStringLiteral("b3"), QStringLiteral("Φούρνος"), QStringLiteral("Τρόφιμα"))};
    QCOMPARE(SettingsPageModel::summary(categories, QSet<QString>(ids.begin(), ids.end())), summary);
}

void TestSettingsPage::goalValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("one") << "1" << 1;
    QTest::newRow("five hundred") << "500" << 500;
    QTest::newRow("above the limit") << "501" << 0;
    QTest::newRow("spaces around") << "  120 " << 120;
    QTest::newRow("a letter after") << "12a" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("negative") << "-5" << 0;
    QTest::newRow("a fraction") << "12.5" << 0;
}

void TestSettingsPage::goalValues()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(CallGoalModel::goalValue(text), value);
}

void TestSettingsPage::versionLine()
{
    QCOMPARE(SettingsPageModel::versionText(QStringLiteral("1.4.2"), QStringLiteral("17")),
             QStringLiteral("Έκδοση Brontavela: 1.4.2 (build 17)"));
    QCOMPARE(SettingsPageModel::versionText(QStringLiteral("1.4.2"), QString()),
             QStringLiteral("Έκδοση Brontavela: 1.4.2 (build )"));
    I18n::setLang(AppLang::en);
    const QString english = SettingsPageModel::versionText(QStringLiteral("1.4.2"), QStringLiteral("17"));
    I18n::setLang(AppLang::el);
    // Shown as written in both languages.
    QCOMPARE(english, QStringLiteral("Έκδοση Brontavela: 1.4.2 (build 17)"));
}

void TestSettingsPage::ownerSavesTheTeamCategories()
{
    Scene scene;
    QVERIFY(openSettings(scene, kOwner));
    SettingsPageModel *settings = scene.settings();
    QVERIFY(settings->isOwner());
    QVERIFY(!settings->isAdmin());
    QVERIFY(!scene.shown(QStringLiteral("duplicatesTile")));
    QCOMPARE(scene.text(QStringLiteral("interestsSummary")), QStringLiteral("Τώρα: Όλες οι κατηγορίες (3)"));
    QCOMPARE(scene.text(QStringLiteral("interestsCount")), QStringLiteral("όλες επιλεγμένες"));
    QVERIFY(scene.shown(QStringLiteral("interestsPicker")));
    QCOMPARE(settings->scriptCategories().size(), 3);

    // The same set in another order is no change.
    settings->setEdited({kTaverna, kCafe});
    QVERIFY(settings->dirty());
    QSignalSpy snacks(settings, &SettingsPageModel::snack);
    QVERIFY(scene.press(QStringLiteral("interestsSave")));
    QTRY_VERIFY_WITH_TIMEOUT(!settings->saving() && snacks.count() == 1, 10000);
    QCOMPARE(snacks.at(0).at(0).toString(), QStringLiteral("Η ομάδα βλέπει πλέον 2 κατηγορίες"));
    QCOMPARE(sql(QStringLiteral("select array_to_string(array(select unnest(interests) order by 1), ',') from public.teams where id = '%1'").arg(kTeam)),
             kCafe + u',' + kTaverna);
    QCOMPARE(settings->savedSummary(), QStringLiteral("Τώρα: Εστίαση (όλη)"));
    QVERIFY(scene.controller()->needsInit());
    settings->setEdited({kCafe, kTaverna});
    QVERIFY(!settings->dirty());
    // The scripts are written for the saved categories only.
    QCOMPARE(settings->scriptCategories().size(), 2);

    // "All categories" empties the set; the backend receives an empty list.
    QVERIFY(scene.press(QStringLiteral("interestsAll")));
    QCOMPARE(settings->edited(), QStringList());
    QVERIFY(scene.press(QStringLiteral("interestsSave")));
    QTRY_VERIFY_WITH_TIMEOUT(!settings->saving() && snacks.count() == 2, 10000);
    QCOMPARE(snacks.at(1).at(0).toString(), QStringLiteral("Η ομάδα βλέπει όλες τις κατηγορίες"));
    QCOMPARE(sql(QStringLiteral("select cardinality(interests) from public.teams where id = '%1'").arg(kTeam)), QStringLiteral("0"));
    QVERIFY(!settings->dirty());
}

void TestSettingsPage::sellerSeesNoOwnerControls()
{
    Scene scene;
    QVERIFY(openSettings(scene, kSeller));
    SettingsPageModel *settings = scene.settings();
    QVERIFY(!settings->isOwner());
    QVERIFY(scene.shown(QStringLiteral("interestsSummary")));
    QVERIFY(scene.find(QStringLiteral("interestsOwnerOnly"))->isVisible());
    QVERIFY(!scene.find(QStringLiteral("interestsPicker"))->isVisible());
    QVERIFY(!scene.find(QStringLiteral("callGoalChange"))->isVisible());
    QVERIFY(!scene.find(QStringLiteral("scriptBox"))->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(scene.find(QStringLiteral("tagNew")) != nullptr && scene.find(QStringLiteral("settingsTags"))->property("tags").toList().size() > 0, 10000);

    // The backend refuses the goal to a seller, whatever the screen hides.
    const QString before = sql(QStringLiteral("select daily_call_goal from public.teams where id = '%1'").arg(kTeam));
    auto *goal = scene.model<CallGoalModel>(QStringLiteral("callGoalModel"));
    QVERIFY(goal);
    QSignalSpy snacks(goal, &CallGoalModel::snack);
    awaitTask(goal->saveNow(90));
    QCOMPARE(snacks.count(), 1);
    QVERIFY2(snacks.at(0).at(0).toString().startsWith(QStringLiteral("Αποτυχία: ")), qPrintable(snacks.at(0).at(0).toString()));
    QCOMPARE(sql(QStringLiteral("select daily_call_goal from public.teams where id = '%1'").arg(kTeam)), before);
    QVERIFY(!goal->saving());
}

void TestSettingsPage::ownerChangesTheCallGoal()
{
    Scene scene;
    QVERIFY(openSettings(scene, kOwner));
    QTRY_VERIFY_WITH_TIMEOUT(!scene.controller()->myDay().isEmpty(), 10000);
    auto *goal = scene.model<CallGoalModel>(QStringLiteral("callGoalModel"));
    QVERIFY(goal->isOwner());
    QCOMPARE(goal->goal(), 40);
    QVERIFY(scene.press(QStringLiteral("callGoalChange")));
    QTRY_VERIFY(scene.shown(QStringLiteral("goalField")));
    QQuickItem *field = scene.find(QStringLiteral("goalField"));
    QCOMPARE(field->property("text").toString(), QStringLiteral("40"));
    for (const QString &refused : {QStringLiteral("0"), QStringLiteral("501"), QStringLiteral("7x"), QString()}) {
        field->setProperty("text", refused);
        QVERIFY2(!scene.find(QStringLiteral("goalSave"))->isEnabled(), qPrintable(refused));
    }
    field->setProperty("text", QString());
    QVERIFY(scene.click(QStringLiteral("goalField")));
    type(scene.view, QStringLiteral(" 120 "));
    QCOMPARE(field->property("text").toString(), QStringLiteral(" 120 "));
    QVERIFY(scene.find(QStringLiteral("goalSave"))->isEnabled());
    QSignalSpy snacks(goal, &CallGoalModel::snack);
    QVERIFY(scene.click(QStringLiteral("goalSave")));
    QTRY_VERIFY_WITH_TIMEOUT(snacks.count() == 1 && goal->goal() == 120, 10000);
    QCOMPARE(snacks.at(0).at(0).toString(), QStringLiteral("Ο στόχος αποθηκεύτηκε"));
    QCOMPARE(sql(QStringLiteral("select daily_call_goal from public.teams where id = '%1'").arg(kTeam)), QStringLiteral("120"));
    QVERIFY(scene.text(QStringLiteral("callGoalSubtitle")).startsWith(QStringLiteral("120 κλήσεις ανά πωλητή")));
}

void TestSettingsPage::tagsAndScripts()
{
    Scene scene;
    QVERIFY(openSettings(scene, kOwner));
    auto *scripts = scene.model<ScriptsTagsModel>(QStringLiteral("scriptsTagsModel"));
    QTRY_COMPARE_WITH_TIMEOUT(scripts->tagList().size(), 1, 10000);
    QCOMPARE(scripts->text(), kGeneralScript);
    QCOMPARE(scripts->scriptChoices().at(0).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Γενικό σενάριο ✓"));
    QSignalSpy snacks(scripts, &ScriptsTagsModel::snack);
    QSignalSpy changes(scripts, &ScriptsTagsModel::teamDataChanged);

    // A new tag through the card's own chip and dialog: the name, one of its seven colours.
    QCOMPARE(scripts->tagColors().size(), 7);
    QVERIFY(scene.find(QStringLiteral("settingsTags")));
    QVERIFY(scene.press(QStringLiteral("tagNew")));
    QTRY_VERIFY(scene.shown(QStringLiteral("newTagName")));
    QVERIFY(scene.shown(QStringLiteral("tagColor_6")));
    QVERIFY(scene.press(QStringLiteral("tagColor_6")));
    QVERIFY(scene.click(QStringLiteral("newTagName")));
    type(scene.view, QStringLiteral("  νέα ετικέτα "));
    scene.grab(QStringLiteral("settings_new_tag"));
    QVERIFY(scene.click(QStringLiteral("newTagCreate")));
    QTRY_VERIFY_WITH_TIMEOUT(snacks.count() == 1, 10000);
    QCOMPARE(snacks.at(0).at(0).toString(), QStringLiteral("Η ετικέτα δημιουργήθηκε"));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(scripts->tagList().size(), 2);
    QCOMPARE(sql(QStringLiteral("select color from public.team_tags where team_id = '%1' and name = 'νέα ετικέτα'").arg(kTeam)),
             QStringLiteral("#F27A3A"));

    // A tap on a tag asks to delete it; cancel keeps it, "Διαγραφή" removes it.
    const QString tagId = scripts->tagList().at(0).id;
    QTRY_VERIFY(!scene.shown(QStringLiteral("newTagName")));
    QTest::qWait(300); // the dialog's closing transition
    QVERIFY(scene.press(QStringLiteral("tag_") + tagId));
    QTRY_VERIFY(scene.shown(QStringLiteral("tagDeleteConfirm")));
    QVERIFY(scene.click(QStringLiteral("tagDeleteConfirm")));
    QTRY_VERIFY_WITH_TIMEOUT(snacks.count() == 2, 10000);
    QCOMPARE(snacks.at(1).at(0).toString(), QStringLiteral("Η ετικέτα διαγράφηκε"));
    QCOMPARE(changes.count(), 2);
    QCOMPARE(sql(QStringLiteral("select count(*) from public.team_tags where id = '%1'").arg(tagId)), QStringLiteral("0"));

    // A category's script, then an empty box removes it again.
    scripts->select(kBakery);
    QCOMPARE(scripts->text(), QString());
    scripts->setText(QStringLiteral("  Για φούρνους.  "));
    // The closing dialog no longer covers the page.
    QTRY_VERIFY(!scene.shown(QStringLiteral("tagDeleteConfirm")));
    QVERIFY(scene.press(QStringLiteral("scriptSave")));
    QTRY_VERIFY_WITH_TIMEOUT(snacks.count() == 3, 10000);
    QCOMPARE(snacks.at(2).at(0).toString(), QStringLiteral("Το σενάριο αποθηκεύτηκε"));
    QCOMPARE(scripts->text(), QStringLiteral("Για φούρνους."));
    QVERIFY(!scripts->unsaved());
    QVERIFY(scripts->scriptChoices().at(3).toMap().value(QStringLiteral("label")).toString().endsWith(QStringLiteral(" ✓")));
    scripts->setText(QStringLiteral("   "));
    QVERIFY(scene.press(QStringLiteral("scriptSave")));
    QTRY_VERIFY_WITH_TIMEOUT(snacks.count() == 4, 10000);
    QCOMPARE(snacks.at(3).at(0).toString(), QStringLiteral("Το σενάριο αφαιρέθηκε"));
    QCOMPARE(scripts->scriptChoices().at(3).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Τρόφιμα · Φούρνος"));
    QCOMPARE(sql(QStringLiteral("select count(*) from public.call_scripts where category_id = '%1'").arg(kBakery)), QStringLiteral("0"));
    QCOMPARE(changes.count(), 4);
}

void TestSettingsPage::scriptTextIsNeverLost()
{
    const QString edited = kGeneralScript + QStringLiteral(" Σας καλώ για την ταμειακή.");
    {
        Scene scene;
        QVERIFY(openSettings(scene, kOwner));
        auto *scripts = scene.model<ScriptsTagsModel>(QStringLiteral("scriptsTagsModel"));
        QTRY_COMPARE_WITH_TIMEOUT(scripts->text(), kGeneralScript, 10000);
        QVERIFY(!scene.shown(QStringLiteral("scriptUnsaved")));

        // Typed into the box, which says the text is not saved yet.
        QVERIFY(scene.press(QStringLiteral("scriptBox")));
        QTest::keyClick(&scene.view, Qt::Key_End, Qt::ControlModifier);
        type(scene.view, QStringLiteral(" Σας καλώ για την ταμειακή."));
        QCOMPARE(scripts->text(), edited);
        QVERIFY(scripts->unsaved());
        QVERIFY(scene.shown(QStringLiteral("scriptUnsaved")));

        // Another category and back: the text is still there.
        scripts->select(kCafe);
        QCOMPARE(scripts->text(), QString());
        scripts->select(QString());
        QCOMPARE(scripts->text(), edited);
    }
    // Leaving the page (the scene is gone) and coming back brings it back, still unsaved.
    Scene scene;
    QVERIFY(openSettings(scene, kOwner));
    auto *scripts = scene.model<ScriptsTagsModel>(QStringLiteral("scriptsTagsModel"));
    QTRY_COMPARE_WITH_TIMEOUT(scripts->text(), edited, 10000);
    QVERIFY(scripts->unsaved());

    // A refused save keeps the text and says so.
    QVERIFY(m_backend.exec(QStringLiteral(
        "create function public.refuse_scripts() returns trigger language plpgsql as $$ begin "
        "raise exception 'scripts are closed today'; end $$; "
        "create trigger refuse_scripts before insert or update or delete on public.call_scripts "
        "for each row execute function public.refuse_scripts();")));
    QSignalSpy snacks(scripts, &ScriptsTagsModel::snack);
    QVERIFY(scene.press(QStringLiteral("scriptSave")));
    QTRY_VERIFY_WITH_TIMEOUT(snacks.count() == 1, 10000);
    QCOMPARE(snacks.at(0).at(0).toString(), QStringLiteral("scripts are closed today Το κείμενο του σεναρίου κρατήθηκε."));
    QCOMPARE(scripts->text(), edited);
    QCOMPARE(ConnectionDrafts::read(QString::fromLatin1(ScriptsTagsModel::kDraftScope), kTeam + QStringLiteral("/general")), edited);
    QCOMPARE(sql(QStringLiteral("select body from public.call_scripts where team_id = '%1' and category_id is null").arg(kTeam)), kGeneralScript);

    // Once it is stored the draft is gone.
    QVERIFY(m_backend.exec(QStringLiteral("drop trigger refuse_scripts on public.call_scripts; drop function public.refuse_scripts();")));
    QVERIFY(scene.press(QStringLiteral("scriptSave")));
    QTRY_VERIFY_WITH_TIMEOUT(snacks.count() == 2, 10000);
    QCOMPARE(snacks.at(1).at(0).toString(), QStringLiteral("Το σενάριο αποθηκεύτηκε"));
    QVERIFY(!scripts->unsaved());
    QCOMPARE(ConnectionDrafts::read(QString::fromLatin1(ScriptsTagsModel::kDraftScope), kTeam + QStringLiteral("/general")), std::nullopt);
    QCOMPARE(sql(QStringLiteral("select body from public.call_scripts where team_id = '%1' and category_id is null").arg(kTeam)), edited);
}

void TestSettingsPage::accountDeletion_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("failSignOut");
    QTest::addColumn<bool>("withMate");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("snack");
    const QString deleted = QStringLiteral("Ο λογαριασμός σου διαγράφηκε.");
    QTest::newRow("deleted and signed out, team alone") << false << false << false << deleted << QString();
    QTest::newRow("deleted and signed out, team with a mate") << false << false << true << deleted << QString();
    QTest::newRow("deleted, the sign-out fails")
        << false << true << false
        << QStringLiteral("Ο λογαριασμός σου διαγράφηκε. Η αποσύνδεση από τον διακομιστή δεν απάντησε· η σύνδεση σε αυτή τη συσκευή έκλεισε.")
        << QString();
    QTest::newRow("refused") << true << false << false << QString() << QStringLiteral("deletion refused here");
}

void TestSettingsPage::accountDeletion()
{
    QFETCH(bool, refuse);
    QFETCH(bool, failSignOut);
    QFETCH(bool, withMate);
    QFETCH(QString, notice);
    QFETCH(QString, snack);
    static int run = 0;
    ++run;
    const QString user = m_backend.createUser(QStringLiteral("leaving%1@test").arg(run));
    const QString mate = m_backend.createUser(QStringLiteral("staying%1@test").arg(run));
    QVERIFY(!user.isEmpty() && !mate.isEmpty());
    const QString team = sql(QStringLiteral("insert into public.teams (name) values ('Leaving %1') returning id").arg(run));
    QVERIFY(m_backend.exec(QStringLiteral("insert into public.team_members (team_id, user_id, display_name, role) values ('%1', '%2', 'Leaving', 'owner')")
                               .arg(team, user)));
    if (withMate)
        QVERIFY(m_backend.exec(QStringLiteral("insert into public.team_members (team_id, user_id, display_name, role) values ('%1', '%2', 'Staying', 'seller')")
                                   .arg(team, mate)));
    signIn(user);
    ScriptedAccount account;
    account.refuseDeletion = refuse;
    account.failSignOut = failSignOut;
    SettingsServices::setAccountOverride(&account);
    (void)ServerNotice::take();

    SettingsPageModel page;
    QSignalSpy snacks(&page, &SettingsPageModel::snack);
    awaitTask(page.deleteAccountNow());
    QVERIFY(!page.deleting());

    const bool deleted = !refuse;
    QCOMPARE(sql(QStringLiteral("select count(*) from auth.users where id = '%1'").arg(user)), deleted ? QStringLiteral("0") : QStringLiteral("1"));
    QCOMPARE(sql(QStringLiteral("select count(*) from public.teams where id = '%1'").arg(team)),
             deleted && !withMate ? QStringLiteral("0") : QStringLiteral("1"));
    QCOMPARE(sql(QStringLiteral("select count(*) from auth.users where id = '%1'").arg(mate)), QStringLiteral("1"));
    QCOMPARE(ServerNotice::take().first, notice);
    QCOMPARE(snacks.count(), snack.isEmpty() ? 0 : 1);
    if (!snack.isEmpty())
        QCOMPARE(snacks.at(0).at(0).toString(), snack);
    // The session of this device ends exactly when the account is gone.
    QCOMPARE(client(user)->auth().currentSession().has_value(), !deleted);
    QCOMPARE(account.forgotten, failSignOut);
}

void TestSettingsPage::deletionNoticeOnTheSignInPageThatFollows_data()
{
    QTest::addColumn<bool>("failSignOut");
    QTest::addColumn<QString>("notice");
    QTest::newRow("signed out") << false << QStringLiteral("Ο λογαριασμός σου διαγράφηκε.");
    QTest::newRow("the sign-out fails")
        << true
        << QStringLiteral("Ο λογαριασμός σου διαγράφηκε. Η αποσύνδεση από τον διακομιστή δεν απάντησε· η σύνδεση σε αυτή τη συσκευή έκλεισε.");
}

// The deletion through the page, under the router that follows the real client's session: the
// sign-in page it leads to says why, and the next sign-in page of the same run (another person's,
// after her own sign-out) says nothing.
void TestSettingsPage::deletionNoticeOnTheSignInPageThatFollows()
{
    QFETCH(bool, failSignOut);
    QFETCH(QString, notice);
    static int run = 0;
    ++run;
    const QString user = m_backend.createUser(QStringLiteral("notice%1@test").arg(run));
    QVERIFY(!user.isEmpty());
    const QString team = sql(QStringLiteral("insert into public.teams (name) values ('Notice %1') returning id").arg(run));
    QVERIFY(m_backend.exec(QStringLiteral("insert into public.team_members (team_id, user_id, display_name, role) values ('%1', '%2', 'Leaving', 'owner')")
                               .arg(team, user)));
    ScriptedAccount account;
    account.failSignOut = failSignOut;
    (void)ServerNotice::take();
    {
        Scene scene;
        QVERIFY(openSettings(scene, user));
        SettingsServices::setAccountOverride(&account);
        BackendAuthState session(*client(user));
        connect(&session, &AuthStateSource::authEvent, &scene.view, [&] { scene.environment.auth.set(session.snapshot()); });
        QVERIFY(scene.press(QStringLiteral("deleteAccountTile")));
        QTRY_VERIFY(scene.shown(QStringLiteral("deleteConfirm")));
        QTest::qWait(200); // the dialog's opening
        QVERIFY(scene.click(QStringLiteral("deleteConfirm")));
        QTRY_COMPARE_WITH_TIMEOUT(scene.router()->location(), QStringLiteral("/login"), 15000);
        QTRY_VERIFY(scene.shown(QStringLiteral("page:LoginPage")));
        QTRY_VERIFY(scene.shown(QStringLiteral("serverNotice")));
        QCOMPARE(scene.text(QStringLiteral("serverNotice")), notice);
        QCOMPARE(sql(QStringLiteral("select count(*) from auth.users where id = '%1'").arg(user)), QStringLiteral("0"));
        scene.grab(QStringLiteral("settings_deleted_sign_in"));
    }
    Scene next;
    QVERIFY(next.show({1100, 900}));
    next.run();
    QTRY_VERIFY(next.shown(QStringLiteral("page:LoginPage")));
    QVERIFY2(!next.shown(QStringLiteral("serverNotice")), qPrintable(next.text(QStringLiteral("serverNotice"))));
}

void TestSettingsPage::appearanceRebuildsOnTheSameRoute_data()
{
    QTest::addColumn<QString>("palette");
    QTest::addColumn<bool>("light");
    QTest::addColumn<QString>("lang");
    QTest::newRow("indigo, dark, Greek") << "indigo" << false << "el";
    QTest::newRow("sunset, light, Greek") << "sunset" << true << "el";
    QTest::newRow("blue, dark, English") << "blue" << false << "en";
    QTest::newRow("ocean, light, English") << "ocean" << true << "en";
}

void TestSettingsPage::appearanceRebuildsOnTheSameRoute()
{
    QFETCH(QString, palette);
    QFETCH(bool, light);
    QFETCH(QString, lang);
    Scene scene;
    QVERIFY(openSettings(scene, kOwner));
    const auto reloaded = [&] {
        return QTest::qWaitFor([&] { return scene.settings() && !scene.settings()->loading(); }, 15000);
    };
    // Each choice is a press on the card's own control; the interface is built anew each time.
    const QList<std::pair<QString, std::function<bool()>>> steps{
        {QStringLiteral("swatch_") + palette, [&] { return AppSettings::instance()->paletteName() == palette; }},
        {light ? QStringLiteral("themeLight") : QStringLiteral("themeDark"), [&] { return AppSettings::instance()->light() == light; }},
        {QStringLiteral("lang_") + lang, [&] { return AppSettings::instance()->langCode() == lang; }}};
    for (const auto &[control, applied] : steps) {
        scene.find(QStringLiteral("page:SettingsPage"))->setProperty("builtBefore", true);
        const int revision = AppSettings::instance()->revision();
        QVERIFY2(scene.press(control), qPrintable(control));
        QVERIFY2(applied(), qPrintable(control));
        if (AppSettings::instance()->revision() == revision)
            continue; // already so: nothing to rebuild
        // A new page stands on the same route (the old one fades out beneath it).
        QTRY_VERIFY(scene.find(QStringLiteral("page:SettingsPage"))
                    && !scene.find(QStringLiteral("page:SettingsPage"))->property("builtBefore").toBool());
        QVERIFY(reloaded());
        QCOMPARE(scene.router()->location(), QStringLiteral("/settings"));
    }
    // The version line is shown as written, whatever the language.
    QVERIFY2(scene.text(QStringLiteral("versionLine")).startsWith(QStringLiteral("Έκδοση Brontavela: ")),
             qPrintable(scene.text(QStringLiteral("versionLine"))));
    QCOMPARE(scene.text(QStringLiteral("interestsSummary")),
             lang == u"en" ? QStringLiteral("Now: All categories (3)") : QStringLiteral("Τώρα: Όλες οι κατηγορίες (3)"));
    QTRY_VERIFY_WITH_TIMEOUT(scene.find(QStringLiteral("tagNew")) != nullptr && scene.find(QStringLiteral("settingsTags"))->property("tags").toList().size() > 0, 10000);

    // The whole page in one grab: the window as tall as the page.
    QQuickItem *scroll = scene.find(QStringLiteral("settingsScroll"));
    const int height = int(scroll->property("contentHeight").toReal()) + 80;
    scene.view.resize(1100, height);
    QTRY_COMPARE(int(scroll->height()) >= height - 80, true);
    scroll->setProperty("contentY", 0);
    QTest::qWait(300);
    scene.grab(QStringLiteral("settings_%1_%2_%3").arg(palette, light ? QStringLiteral("light") : QStringLiteral("dark"), lang));
}

// The map's pins keep their category icons however often the user goes between the tabs.
void TestSettingsPage::pinsKeepTheirIconsBetweenTabs()
{
    useLooks(AppPalette::ocean, false, AppLang::en);
    Scene scene;
    QVERIFY(openSettings(scene, kSeller));
    const QString cafeIcon = categoryIcon(QStringLiteral("Καφετέρια"), QStringLiteral("Εστίαση")).glyph();
    QVERIFY(!cafeIcon.isEmpty());
    const auto icons = [&] {
        QStringList glyphs;
        QQuickItem *map = scene.find(QStringLiteral("businessMap"));
        auto *model = map ? map->property("model").value<BusinessMapModel *>() : nullptr;
        if (model) {
            for (const QVariant &marker : model->markers())
                glyphs << marker.toMap().value(QStringLiteral("icon")).toString();
        }
        return glyphs;
    };
    for (int visit = 0; visit < 3; ++visit) {
        QVERIFY(scene.click(QStringLiteral("tab:/")));
        QTRY_VERIFY_WITH_TIMEOUT(!icons().isEmpty(), 15000);
        QTRY_COMPARE(icons(), QStringList{cafeIcon});
        QVERIFY(scene.click(QStringLiteral("tab:/settings")));
        QTRY_VERIFY(scene.settings() && !scene.settings()->loading());
    }
}

void TestSettingsPage::proposalSentThroughTheForm_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("Greek") << false;
    QTest::newRow("English") << true;
}

// The new-business form as the seller fills it from the settings: category and area from their
// dialogs, the point on the map, then the proposal is stored.
void TestSettingsPage::proposalSentThroughTheForm()
{
    QFETCH(bool, english);
    useLooks(AppPalette::ocean, english, english ? AppLang::en : AppLang::el);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("ReferenceError|TypeError")));
    // The same proposal twice is refused: each row starts without the other's.
    sql(QStringLiteral("delete from public.business_submissions"));
    Scene scene;
    QVERIFY(openSettings(scene, kSeller, {1100, 1100}));
    QVERIFY(scene.press(QStringLiteral("newBusinessTile")));
    QTRY_VERIFY_WITH_TIMEOUT(scene.shown(QStringLiteral("submitButton")), 15000);
    QQuickItem *page = scene.find(QStringLiteral("page:NewBusinessPage"));
    auto *proposal = page->findChild<NewBusinessPageModel *>(QStringLiteral("newBusinessModel"));
    QVERIFY(proposal);
    const QString name = english ? QStringLiteral("Proposal Cafe") : QStringLiteral("Καφέ Πρότασης");
    const auto fill = [&](const QString &field, const QString &text) {
        QVERIFY(scene.reveal(QStringLiteral("proposalScroll"), field));
        QVERIFY(scene.click(field));
        type(scene.view, text);
    };
    const auto choose = [&](const QString &row, const QString &query) {
        QVERIFY(scene.reveal(QStringLiteral("proposalScroll"), row));
        QVERIFY(scene.click(row));
        QTRY_VERIFY(scene.shown(QStringLiteral("choiceDialog")));
        type(scene.view, query);
        QTRY_VERIFY(scene.shown(QStringLiteral("choiceRow")));
        QVERIFY(scene.click(QStringLiteral("choiceRow")));
        QTRY_VERIFY(!scene.shown(QStringLiteral("choiceDialog")));
    };
    fill(QStringLiteral("nameFieldInput"), name);
    choose(QStringLiteral("categoryRow"), english ? QStringLiteral("baker") : QStringLiteral("φούρ"));
    QCOMPARE(proposal->categoryName(), english ? QStringLiteral("Bakery") : QStringLiteral("Φούρνος"));
    choose(QStringLiteral("areaRow"), QStringLiteral("αττ"));
    QCOMPARE(proposal->areaName(), QStringLiteral("Αττική"));
    // The map for the exact point, centred on the area: a press on it is the point.
    QTRY_VERIFY(scene.shown(QStringLiteral("pointMap")));
    QVERIFY(scene.reveal(QStringLiteral("proposalScroll"), QStringLiteral("pointMap")));
    QTest::qWait(300);
    QVERIFY(scene.click(QStringLiteral("pointMap")));
    QTRY_VERIFY(proposal->hasPoint());
    QVERIFY(qAbs(proposal->pointLat() - 37.98) < 0.01 && qAbs(proposal->pointLng() - 23.72) < 0.01);
    fill(QStringLiteral("addressFieldInput"), QStringLiteral("Οδός Πρότασης 5"));
    scene.grab(QStringLiteral("new_business_form_") + (english ? QStringLiteral("en") : QStringLiteral("el")));
    QVERIFY(scene.reveal(QStringLiteral("proposalScroll"), QStringLiteral("submitButton")));
    QVERIFY(scene.click(QStringLiteral("submitButton")));
    QTRY_VERIFY_WITH_TIMEOUT(scene.shown(QStringLiteral("ownSubmission")), 15000);
    QTRY_COMPARE(scene.text(QStringLiteral("snackText")).isEmpty(), false);
    QCOMPARE(sql("select c.name || ' ' || a.name || ' ' || s.address from public.business_submissions s "
                 "join public.categories c on c.id = s.category_id join public.areas a on a.id = s.area_id "
                 "where s.name = '" + name + "'"),
             QStringLiteral("Φούρνος Αττική Οδός Πρότασης 5"));
    QCOMPARE(scene.text(QStringLiteral("nameFieldInput")), QString());
}

QTEST_MAIN(TestSettingsPage)
#include "tst_settings_page.moc"
