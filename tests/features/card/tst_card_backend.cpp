// The card's tags, call and history against a real local backend, through the browse page's own
// wiring of the card's actions: what the card does must land in the team's rows, and a teammate's
// save of the same notes meanwhile is neither overwritten nor lost.
#include "app_cache.h"
#include "await_task.h"
#include "backend/backend_client.h"
#include "browse_controller.h"
#include "browse_page_model.h"
#include "business_card_model.h"
#include "fake_clock.h"
#include "fake_file_saving.h"
#include "format.h"
#include "memory_preference_store.h"
#include "repository_clients.h"
#include "test_backend.h"

#include <QNetworkProxy>
#include <QSignalSpy>
#include <QtTest>

namespace {
const QString kSeller = QStringLiteral("a0000000-0000-0000-0000-000000000002");
const QString kMate = QStringLiteral("a0000000-0000-0000-0000-000000000003");
const QString kTeam = QStringLiteral("aa000000-0000-0000-0000-000000000000");
const QString kOne = QStringLiteral("e2000000-0000-0000-0000-000000000001");
const Bbox kCentre{37.975, 23.715, 37.990, 23.730, 16};
} // namespace

class TestCardBackend : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void tagsCallAndHistory();
    void teammateSavedMeanwhile();

private:
    QString sql(const QString &query) { return QString::fromUtf8(m_backend.value(query)); }

    TestBackend m_backend;
    FakeClock m_clock;
    FakeScheduler m_scheduler{&m_clock};
    std::shared_ptr<MemoryPreferenceStore> m_store = std::make_shared<MemoryPreferenceStore>();
    std::unique_ptr<ScopedPreferenceStore> m_storeScope;
    RepositoryClients m_signIns{m_backend};
    std::unique_ptr<BackendClient> m_client;
};

void TestCardBackend::initTestCase()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    QFile fixture(QStringLiteral(CONTROLLER_FIXTURE));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    QVERIFY2(m_backend.start(QString::fromUtf8(fixture.readAll())), qPrintable(m_backend.errorString()));
    m_storeScope = std::make_unique<ScopedPreferenceStore>(m_store);
    AppCache::init();
    m_client = m_signIns.clientFor(kSeller);
    m_clock.set(QDateTime::currentDateTimeUtc());
}

void TestCardBackend::cleanupTestCase()
{
    AppCache::reset();
    m_client.reset();
    m_backend.stop();
}

void TestCardBackend::tagsCallAndHistory()
{
    BrowseController controller(LeadRepository(m_client.get()), m_clock, m_scheduler);
    controller.setBbox(kCentre);
    awaitTask(controller.init(Filters{.view = ViewMode::list}));
    QVERIFY(controller.team());
    BrowsePageModel page;
    page.setController(&controller);
    page.setLocation(QStringLiteral("/?view=list&b=") + kOne);
    QTRY_VERIFY_WITH_TIMEOUT(page.cardModel()->shown(), 10000);
    BusinessCardModel *card = page.cardModel();
    CardCalls *calls = card->calls();
    FakeLauncher dialer;
    calls->setLauncher(&dialer);
    const QString tagged = QStringLiteral("select count(*) from public.business_tags bt join public.team_tags t on t.id = bt.tag_id "
                                          "where t.name = 'Θέλει ταμειακή' and bt.business_id = '%1'").arg(kOne);

    // A new tag is made for the team and put on the business in one go; the card shows it chosen.
    calls->createTag(QStringLiteral("  Θέλει ταμειακή "), QStringLiteral("#E5484D"));
    QTRY_COMPARE_WITH_TIMEOUT(sql(tagged), QStringLiteral("1"), 10000);
    QVariantMap chip;
    const auto chipSelected = [&] {
        for (const QVariant &tag : calls->tags())
            if (tag.toMap().value(QStringLiteral("name")) == QStringLiteral("Θέλει ταμειακή"))
                chip = tag.toMap();
        return chip.value(QStringLiteral("selected")).toBool();
    };
    QTRY_VERIFY_WITH_TIMEOUT(chipSelected(), 10000);
    // Toggled off and on again, each time once the card shows the answer to the last (the row is
    // written before the answer reaches the card).
    calls->toggleTag(chip.value(QStringLiteral("id")).toString());
    QTRY_COMPARE_WITH_TIMEOUT(sql(tagged), QStringLiteral("0"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!chipSelected(), 10000);
    calls->toggleTag(chip.value(QStringLiteral("id")).toString());
    QTRY_COMPARE_WITH_TIMEOUT(sql(tagged), QStringLiteral("1"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(chipSelected(), 10000);

    // A call with its outcome is in the team's log and at the top of the history.
    QSignalSpy asked(calls, &CardCalls::outcomeRequested);
    calls->call();
    QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, 10000);
    QCOMPARE(dialer.opened.size(), 1);
    calls->answerOutcome(QStringLiteral("no_answer"), QStringLiteral("κλειστό τηλέφωνο"));
    QTRY_COMPARE_WITH_TIMEOUT(sql(QStringLiteral("select outcome || '|' || coalesce(note, '') from public.call_log "
                                                 "where business_id = '%1'").arg(kOne)),
                              QStringLiteral("no_answer|κλειστό τηλέφωνο"), 10000);
    calls->loadHistory();
    QTRY_VERIFY_WITH_TIMEOUT(!calls->historyLoading() && !calls->history().isEmpty(), 10000);
    const QVariantMap first = calls->history().first().toMap();
    QVERIFY(first.value(QStringLiteral("call")).toBool());
    QCOMPARE(first.value(QStringLiteral("title")).toString(), QStringLiteral("Δεν απάντησε"));
    QCOMPARE(first.value(QStringLiteral("note")).toString(), QStringLiteral("κλειστό τηλέφωνο"));
}

void TestCardBackend::teammateSavedMeanwhile()
{
    BrowseController controller(LeadRepository(m_client.get()), m_clock, m_scheduler);
    controller.setBbox(kCentre);
    awaitTask(controller.init(Filters{.view = ViewMode::list}));
    BrowsePageModel page;
    page.setController(&controller);
    page.setLocation(QStringLiteral("/?view=list&b=") + kOne);
    QTRY_VERIFY_WITH_TIMEOUT(page.cardModel()->shown(), 10000);
    BusinessCardModel *card = page.cardModel();
    QSignalSpy toasts(card, &BusinessCardModel::toast);
    const QString notes = QStringLiteral("select coalesce(notes, '-') from public.business_status where business_id = '%1'").arg(kOne);
    const std::unique_ptr<BackendClient> mate = m_signIns.clientFor(kMate);
    const LeadRepository mates(mate.get());

    // Both open the card on empty notes; the teammate saves first.
    card->setNotes(QStringLiteral("δική μου σημείωση"));
    awaitTask(mates.saveStatusEdit(kTeam, kOne, {{{QStringLiteral("notes"), QStringLiteral("του συναδέλφου")}},
                                                 {{QStringLiteral("notes"), QJsonValue::Null}}, std::nullopt}));
    card->calls()->saveNotes();
    QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 1, 10000);
    QCOMPARE(toasts.first().first().toString(),
             QStringLiteral("«Σημειώσεις»: ένας συνάδελφος το άλλαξε στο μεταξύ. Δεν αποθηκεύτηκε· ό,τι έγραψες έμεινε ως πρόχειρο."));
    QCOMPARE(sql(notes), QStringLiteral("του συναδέλφου"));
    QCOMPARE(controller.selectedBusiness()->notes, std::optional<QString>(QStringLiteral("του συναδέλφου")));
    QCOMPARE(card->notes(), QStringLiteral("δική μου σημείωση"));
    QVERIFY(card->notesDirty());
    QCOMPARE(card->meanwhile().value(QStringLiteral("notes")).toString(),
             QStringLiteral("Ένας συνάδελφος αποθήκευσε στο μεταξύ: του συναδέλφου"));
    QVERIFY(!controller.error());

    // Saving again is the user's choice, over the teammate's version.
    card->calls()->saveNotes();
    QTRY_COMPARE_WITH_TIMEOUT(sql(notes), QStringLiteral("δική μου σημείωση"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!card->notesDirty(), 10000);

    // A dictated line goes under the notes as they are stored, a teammate's later save included.
    awaitTask(mates.saveStatusEdit(kTeam, kOne, {{{QStringLiteral("notes"), QStringLiteral("δική μου σημείωση\nκαι του συναδέλφου")}},
                                                 {{QStringLiteral("notes"), QStringLiteral("δική μου σημείωση")}}, std::nullopt}));
    awaitTask(card->applyDictation(DictationResult{QStringLiteral("θέλει κατάλογο"), std::nullopt, std::nullopt}));
    const QString line = formatDate(m_clock.now().toLocalTime()) + QStringLiteral(": θέλει κατάλογο");
    QCOMPARE(sql(notes), QStringLiteral("δική μου σημείωση\nκαι του συναδέλφου\n") + line);
    QTRY_COMPARE_WITH_TIMEOUT(card->notes(), QStringLiteral("δική μου σημείωση\nκαι του συναδέλφου\n") + line, 10000);
}

QTEST_MAIN(TestCardBackend)
#include "tst_card_backend.moc"
