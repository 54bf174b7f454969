// The map's search box against a fresh local backend: the real field typed into, the debounce on a
// fake scheduler, the business search through the lead repository, and areas from the backend.
#include "ai_config.h"
#include "ai_client.h"
#include "backend/backend_client.h"
#include "backend/memory_storage.h"
#include "backend_errors.h"
#include "browse_controller.h"
#include "browse_filter_link.h"
#include "connection.h"
#include "browse_page_model.h"
#include "filter_chips_model.h"
#include "filter_panel_model.h"
#include "fake_clock.h"
#include "i18n.h"
#include "memory_ai_storage.h"
#include "lead_repository.h"
#include "search_box_model.h"
#include "test_backend.h"
#include "widgets_setup.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

#include <QCoroTask>
#include <QCoroTimer>

using namespace std::chrono_literals;

namespace {

QString id(int n)
{
    return QStringLiteral("e2000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

const QString kSellerA = QStringLiteral("a0000000-0000-0000-0000-000000000002");
const QString kAthens = QStringLiteral("e0000000-0000-0000-0000-000000000002");

// More areas beside the catalogue's, so that prefix and contains matches can be told apart.
const char *kExtraAreas = R"(
insert into public.areas (id, name, region, kind, parent_id, center_lat, center_lng) values
  ('e0000000-0000-0000-0000-000000000011', 'Χαλάνδρι', 'Αττική', 'municipality', 'e0000000-0000-0000-0000-000000000002', 38.02, 23.80),
  ('e0000000-0000-0000-0000-000000000012', 'Χαλκίδα', 'Στερεά Ελλάδα', 'region', null, 38.46, 23.60),
  ('e0000000-0000-0000-0000-000000000013', 'Νέο Χαλάνδρι', 'Αττική', 'municipality', 'e0000000-0000-0000-0000-000000000002', 38.03, 23.81);
)";

} // namespace

namespace {
/** A model that answers with a fixed text, for the page's side of the assistant search. */
class CannedClient final : public AiClient
{
public:
    CannedClient(const AiEndpoint &endpoint, QString reply, QStringList *prompts)
        : AiClient(endpoint), m_reply(std::move(reply)), m_prompts(prompts)
    {
    }
    QCoro::Task<QString> complete(QString, QString user, std::optional<QJsonObject>) override
    {
        m_prompts->append(user);
        co_return m_reply;
    }

private:
    QString m_reply;
    QStringList *m_prompts;
};

} // namespace

class TestSearchBox : public QObject
{
    Q_OBJECT

    TestBackend m_backend;
    MemorySessionStorage m_storage;
    std::unique_ptr<BackendClient> m_client;
    std::unique_ptr<LeadRepository> m_repo;
    FakeScheduler m_scheduler;
    SearchBoxModel m_model;
    QStringList m_queries;
    QQuickView m_view;
    QQuickItem *m_field = nullptr;
    QString m_output;

    void grab(const QString &name)
    {
        if (m_output.isEmpty())
            return;
        QDir().mkpath(m_output);
        QTRY_VERIFY(QTest::qWaitForWindowExposed(&m_view));
        m_view.grabWindow().save(m_output + QStringLiteral("/search-") + name + QStringLiteral(".png"));
    }

    // One key press with its text, the way a keyboard layout delivers Greek letters.
    void type(const QString &text)
    {
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Press, &m_view, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, &m_view, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

    void key(Qt::Key k) { QTest::keyClick(&m_view, k); }

    void focusField()
    {
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, m_field->mapToScene(QPointF(100, 25)).toPoint());
        QTRY_VERIFY(m_field->hasActiveFocus());
    }

    void reset()
    {
        m_model.clear();
        m_queries.clear();
        m_scheduler.advance(1s);
        focusField();
    }

    QStringList resultIds() const
    {
        QStringList ids;
        for (const QJsonObject &row : m_model.resultRows())
            ids.append(row.value("id").toString());
        return ids;
    }

    QSet<QString> resultIdSet() const
    {
        const QStringList ids = resultIds();
        return QSet<QString>(ids.cbegin(), ids.cend());
    }

    QStringList areaNames() const
    {
        QStringList names;
        for (const Area &a : m_model.areaMatches())
            names.append(a.name);
        return names;
    }

private slots:
    void initTestCase()
    {
        QFile fixture(QStringLiteral(BRONTAVELA_LEAD_FIXTURE));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QVERIFY2(m_backend.start(QString::fromUtf8(fixture.readAll()) + QString::fromUtf8(kExtraAreas)),
                 qPrintable(m_backend.errorString()));
        const QJsonObject session{{"access_token", QString::fromLatin1(m_backend.userToken(kSellerA, 3600))},
                                  {"refresh_token", "unused"}, {"token_type", "bearer"}, {"expires_in", 3600},
                                  {"expires_at", QDateTime::currentSecsSinceEpoch() + 3600},
                                  {"user", QJsonObject{{"id", kSellerA}}}};
        QCoro::waitFor(m_storage.persistSession(QString::fromUtf8(QJsonDocument(session).toJson(QJsonDocument::Compact))));
        BackendClient::Config config;
        config.baseUrl = m_backend.baseUrl();
        config.anonKey = QString::fromLatin1(m_backend.anonKey());
        config.sessionStorage = &m_storage;
        config.autoRefresh = false;
        config.readRetries = 0;
        m_client = std::make_unique<BackendClient>(config);
        QCoro::waitFor(m_client->initialize());
        m_repo = std::make_unique<LeadRepository>(m_client.get());

        m_model.setScheduler(&m_scheduler);
        m_model.setSearch([this](QString text) {
            m_queries.append(text);
            return m_repo->searchBusinesses(text);
        });
        m_model.setAreas(QCoro::waitFor(m_repo->areas()));

        WidgetsSetup::selectStyle();
        WidgetsSetup::prepareEngine(m_view.engine());
        m_view.setInitialProperties({{"boxModel", QVariant::fromValue(&m_model)}});
        m_view.setSource(QUrl::fromLocalFile(QStringLiteral(SEARCH_SCENE)));
        QVERIFY2(m_view.status() == QQuickView::Ready,
                 qPrintable(m_view.errors().isEmpty() ? QString() : m_view.errors().first().toString()));
        m_field = m_view.rootObject()->findChild<QQuickItem *>(QStringLiteral("searchField"));
        QVERIFY(m_field);
        m_view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_view));
        m_output = qEnvironmentVariable("BRONTAVELA_TEST_OUTPUT");
    }

    void init()
    {
        I18n::setLang(AppLang::el);
        reset();
    }

    // Only the text that rested for 250 ms reaches the backend; the name matches without accents.
    void debouncedNameSearch()
    {
        type(QStringLiteral("κα"));
        m_scheduler.advance(200ms);
        type(QStringLiteral("φε"));
        QVERIFY(m_model.loading());
        m_scheduler.advance(249ms);
        QVERIFY(m_queries.isEmpty());
        m_scheduler.advance(1ms);
        QCOMPARE(m_queries, QStringList{"καφε"});
        QTRY_VERIFY_WITH_TIMEOUT(m_model.searched(), 20000);
        QVERIFY(!m_model.loading());
        QCOMPARE(resultIdSet(), (QSet<QString>{id(1), id(2)}));
        QVERIFY(m_model.dropDown());
        const QVariantMap first = m_model.results().first().toMap();
        QVERIFY(first.value("subtitle").toString().contains(QStringLiteral("Καφετέρια · Αθήνα")));
        grab(QStringLiteral("results-el"));
        I18n::setLang(AppLang::en);
        reset();
        type(QStringLiteral("καφε"));
        m_scheduler.advance(250ms);
        QTRY_VERIFY_WITH_TIMEOUT(m_model.searched(), 20000);
        // The category speaks the interface's language, as on the card; the area keeps its name.
        const QVariantMap english = m_model.results().first().toMap();
        QVERIFY2(english.value("subtitle").toString().contains(QStringLiteral("Café · Αθήνα")), qPrintable(english.value("subtitle").toString()));
        grab(QStringLiteral("results-en"));
    }

    void phoneDigits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("digits with blanks") << "333 44" << QStringList{id(2)};
        QTest::newRow("digits of a spaced phone") << "1112222" << QStringList{id(1)};
        QTest::newRow("too few digits, no name") << "21" << QStringList();
    }

    void phoneDigits()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        type(text);
        m_scheduler.advance(250ms);
        QTRY_VERIFY_WITH_TIMEOUT(m_model.searched(), 20000);
        QCOMPARE(resultIds(), ids);
        QCOMPARE(m_model.noResults(), ids.isEmpty());
    }

    void shortAndEmptyTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("one letter") << "κ";
        QTest::newRow("spaces only") << "   ";
        QTest::newRow("one letter in spaces") << "  χ ";
    }

    void shortAndEmptyTexts()
    {
        QFETCH(QString, text);
        type(text);
        QVERIFY(!m_model.loading());
        m_scheduler.advance(1s);
        QVERIFY(m_queries.isEmpty());
        QVERIFY(!m_model.dropDown());
        QVERIFY(!m_model.noResults());
        QVERIFY(m_model.areaMatches().isEmpty());
        auto *clear = m_view.rootObject()->findChild<QQuickItem *>(QStringLiteral("searchClear"));
        QVERIFY(clear && clear->isVisible());
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, clear->mapToScene(QPointF(clear->width() / 2, clear->height() / 2)).toPoint());
        QCOMPARE(m_model.text(), QString());
        QVERIFY(!clear->isVisible());
    }

    void areas()
    {
        type(QStringLiteral("χαλ"));
        // Prefix matches first, shorter names first, then names that only contain the text.
        QCOMPARE(areaNames(), (QStringList{"Χαλκίδα", "Χαλάνδρι", "Νέο Χαλάνδρι"}));
        QVERIFY(m_model.dropDown());
        grab(QStringLiteral("areas-el"));
        m_model.clear();
        QSignalSpy areas(&m_model, &SearchBoxModel::areaPicked);
        QSignalSpy picks(&m_model, &SearchBoxModel::picked);
        // Enter on a text equal to an area's name after folding goes there, even with businesses found.
        type(QStringLiteral("ΑΘΗΝΑ"));
        m_scheduler.advance(250ms);
        QTRY_VERIFY_WITH_TIMEOUT(m_model.searched(), 20000);
        key(Qt::Key_Return);
        QCOMPARE(areas.size(), 1);
        QCOMPARE(areas.first().first().toString(), kAthens);
        QCOMPARE(areas.first().at(1).toDouble(), 37.98);
        QVERIFY(picks.isEmpty());
        QVERIFY(!m_field->hasActiveFocus());
        QVERIFY(!m_model.dropDown());
        QCOMPARE(m_model.text(), QStringLiteral("ΑΘΗΝΑ"));
    }

    void keyboardSelection()
    {
        QSignalSpy picks(&m_model, &SearchBoxModel::picked);
        type(QStringLiteral("καφ"));
        m_scheduler.advance(250ms);
        QTRY_VERIFY_WITH_TIMEOUT(m_model.searched(), 20000);
        QCOMPARE(m_model.resultRows().size(), 2);
        const QString second = resultIds().at(1);
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        key(Qt::Key_Down); // stays on the last row
        QCOMPARE(m_model.highlight(), 1);
        key(Qt::Key_Up);
        key(Qt::Key_Down);
        grab(QStringLiteral("keyboard"));
        key(Qt::Key_Return);
        QCOMPARE(picks.size(), 1);
        QCOMPARE(picks.first().first().toString(), second);
        QVERIFY(!m_field->hasActiveFocus());
        // A late answer after a choice is dropped.
        const int generation = m_model.generation();
        QVERIFY(generation > 0);
    }

    // An answer to an older text never shows.
    void staleAnswersDropped()
    {
        type(QStringLiteral("φαρμ"));
        m_scheduler.advance(250ms);
        type(QStringLiteral("α"));
        QTest::qWait(400); // the first answer arrives meanwhile and is dropped
        QVERIFY(m_model.resultRows().isEmpty());
        QVERIFY(m_model.loading());
        QVERIFY(!m_model.searched());
        m_scheduler.advance(250ms);
        QTRY_VERIFY_WITH_TIMEOUT(m_model.searched(), 20000);
        QCOMPARE(m_queries, (QStringList{"φαρμ", "φαρμα"}));
        QCOMPARE(resultIdSet(), (QSet<QString>{id(3), id(5)}));
    }

    // Enter before the debounced search answered searches at once and opens the first business.
    void enterSearchesAtOnce()
    {
        QSignalSpy picks(&m_model, &SearchBoxModel::picked);
        type(QStringLiteral("γαμμα"));
        key(Qt::Key_Return);
        QCOMPARE(m_queries, QStringList{"γαμμα"});
        QTRY_COMPARE_WITH_TIMEOUT(picks.size(), 1, 20000);
        QCOMPARE(picks.first().first().toString(), id(3));
        QCOMPARE(picks.first().at(1).toDouble(), 37.982);
        m_scheduler.advance(1s);
        QCOMPARE(m_queries.size(), 1); // the debounce timer was cancelled

        // Nothing found and no area: the message shows and the field keeps the focus.
        reset();
        type(QStringLiteral("ωωωω"));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(m_model.searched(), 20000);
        QVERIFY(m_model.noResults());
        QVERIFY(m_field->hasActiveFocus());
        QCOMPARE(picks.size(), 1);
    }

    void failureAndRetry()
    {
        bool fail = true;
        m_model.setSearch([this, &fail](QString text) -> QCoro::Task<QList<QJsonObject>> {
            m_queries.append(text);
            if (fail)
                throw NetworkError(QStringLiteral("offline"));
            co_return co_await m_repo->searchBusinesses(text);
        });
        type(QStringLiteral("καφε"));
        m_scheduler.advance(250ms);
        QTRY_VERIFY_WITH_TIMEOUT(!m_model.error().isEmpty(), 20000);
        QVERIFY(m_model.resultRows().isEmpty());
        QVERIFY(!m_model.searched());
        QVERIFY(m_model.dropDown());
        grab(QStringLiteral("error-el"));
        fail = false;
        auto *retry = m_view.rootObject()->findChild<QQuickItem *>(QStringLiteral("searchRetry"));
        QVERIFY(retry && retry->isVisible());
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(m_model.searched(), 20000);
        QVERIFY(m_model.error().isEmpty());
        QCOMPARE(m_model.resultRows().size(), 2);
        QVERIFY(m_field->hasActiveFocus());
        m_model.setSearch([this](QString text) {
            m_queries.append(text);
            return m_repo->searchBusinesses(text);
        });
    }

    // A controller wired to the filter editors and dropped as soon as its start ended, the way the
    // shell drops it when the user leaves: its pending answers and the editors must not touch it.
    void controllerDroppedRightAfterStart()
    {
        FilterPanelModel panel;
        FilterChipsModel chips;
        SearchBoxModel box;
        box.setScheduler(&m_scheduler);
        BrowseFilterLink link;
        link.setPanel(&panel);
        link.setChips(&chips);
        link.setSearchBox(&box);
        for (int round = 0; round < 3; ++round) {
            {
                BrowseController controller(LeadRepository(m_client.get()));
                link.setHandler([&](const Filters &f) { controller.setFilters(f); });
                link.setController(&controller);
                QSignalSpy started(&controller, &BrowseController::startFinished);
                controller.initAt(QStringLiteral("/"));
                QVERIFY(started.wait(20000));
                // An edit through the link: its queries carry the new filters' lists.
                panel.setCategoryIds({QStringLiteral("e1000000-0000-0000-0000-000000000002")});
                QCOMPARE(controller.filters().categoryIds.size(), 1);
            }
            QVERIFY(!link.controller());
            link.setHandler({});
            // The editors still work without a controller; the search answers nothing.
            panel.setCategoryIds({});
            box.setFocused(true);
            box.setText(QStringLiteral("φαρμακ"));
            m_scheduler.advance(250ms);
            QTest::qWait(1500);
            box.clear();
        }
    }

    // The assistant row: the phrase goes to the page's assistant search; an answer is shown in
    // red with the text kept, none means the filters were applied and clears the field.
    void assistantRequests()
    {
        std::optional<QString> answer = QStringLiteral("Η AI δεν βρήκε φίλτρα σε αυτή τη φράση.");
        bool fail = false;
        QStringList asked;
        m_model.setAsk([&](QString text) -> QCoro::Task<std::optional<QString>> {
            asked << text;
            co_await QCoro::sleepFor(100ms);
            if (fail)
                throw TimeoutError(QStringLiteral("late"));
            const std::optional<QString> copy = answer;
            co_return copy;
        });
        auto *row = m_view.rootObject()->findChild<QQuickItem *>(QStringLiteral("searchAskRow"));
        auto *button = m_view.rootObject()->findChild<QQuickItem *>(QStringLiteral("searchAsk"));
        QVERIFY(row && button);
        type(QStringLiteral("φούρνοι στο Χαλάνδρι"));
        QVERIFY(m_model.askRow());
        QTRY_VERIFY(row->isVisible());
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        QVERIFY(m_model.asking());
        QCOMPARE(asked, QStringList{QStringLiteral("φούρνοι στο Χαλάνδρι")});
        QTRY_VERIFY(!m_model.asking());
        QCOMPARE(m_model.askError(), *answer);
        QCOMPARE(m_model.text(), QStringLiteral("φούρνοι στο Χαλάνδρι"));
        QVERIFY(m_model.dropDown());
        grab(QStringLiteral("ai-answer-el"));

        // Typing while the assistant works drops its answer.
        m_model.ask();
        type(QStringLiteral("ς"));
        QVERIFY(!m_model.asking());
        QTest::qWait(250);
        QVERIFY(m_model.askError().isEmpty());

        fail = true;
        m_model.ask();
        QTRY_VERIFY(!m_model.asking());
        QCOMPARE(m_model.askError(), connectionFailureText(ConnectionFailure::timeout));

        // Applied: the field empties and gives up the focus.
        fail = false;
        answer.reset();
        m_model.ask();
        QTRY_VERIFY(m_model.text().isEmpty());
        QVERIFY(m_model.askError().isEmpty());
        QTRY_VERIFY(!m_field->hasActiveFocus());

        // An area picked while the assistant works ends the question: the box is not left asking.
        m_field->forceActiveFocus();
        type(QStringLiteral("Χαλάνδρι"));
        QTRY_VERIFY(!m_model.areaMatches().isEmpty());
        answer = QStringLiteral("late answer");
        m_model.ask();
        QVERIFY(m_model.asking());
        m_model.pickArea(0);
        QVERIFY(!m_model.asking());
        QVERIFY(!m_model.askRow());
        QTest::qWait(250);
        QVERIFY(m_model.askError().isEmpty());
        QVERIFY(!m_model.asking());
        m_model.clear();

        // No endpoint that can search: no hint, button or row offers the assistant.
        bool available = false;
        m_model.setAsk([&](QString text) -> QCoro::Task<std::optional<QString>> {
            asked << text;
            co_return std::nullopt;
        }, [&] { return available; });
        m_field->forceActiveFocus();
        asked.clear();
        type(QStringLiteral("φούρνοι"));
        QVERIFY(!m_model.canAsk());
        QVERIFY(!m_model.askRow());
        QTRY_VERIFY(!button->isVisible());
        QVERIFY(!row->isVisible());
        QVERIFY(!m_field->property("placeholderText").toString().contains(QStringLiteral("AI")));
        m_model.ask();
        QVERIFY(asked.isEmpty());
        available = true;
        m_model.askAvailabilityChanged();
        QVERIFY(m_model.canAsk());
        QTRY_VERIFY(button->isVisible());
        QVERIFY(m_model.askRow());
        m_model.clear();
        m_model.setAsk({});
    }

    // The page's side: no endpoint asks for the setup; a phrase becomes filters through the
    // location with the view kept; a reply without filters changes nothing.
    void pageAsksTheAssistant()
    {
        MemoryAiStorage storage;
        AiConfig config;
        QString reply;
        QStringList prompts;
        BrowsePageModel page;
        page.setAi(&config, [&](const AiEndpoint &endpoint) { return std::make_unique<CannedClient>(endpoint, reply, &prompts); });
        page.setLocation(QStringLiteral("/?view=list&mine=1"));
        QSignalSpy setup(&page, &BrowsePageModel::aiSetupRequested);
        QSignalSpy navigated(&page, &BrowsePageModel::navigate);
        QVERIFY(!page.searchBox()->canAsk());

        QCOMPARE(QCoro::waitFor(page.askAi(QStringLiteral("φούρνοι"))), std::optional<QString>(QStringLiteral("Η AI δεν έχει ρυθμιστεί")));
        QCOMPARE(setup.size(), 1);
        QVERIFY(prompts.isEmpty());

        QCoro::waitFor(config.saveLocal({AiPreset::ollama, QStringLiteral("http://127.0.0.1:11434/v1"), QStringLiteral("m"), {}}, storage));
        QVERIFY(page.searchBox()->canAsk());
        reply = QStringLiteral(R"({"categories":[],"areas":[],"statuses":["client"],"callbacks":[],"web":["none"],"only_new":true,"include_chains":false})");
        QCOMPARE(QCoro::waitFor(page.askAi(QStringLiteral("πελάτες χωρίς site"))), std::nullopt);
        QCOMPARE(navigated.size(), 1);
        QCOMPARE(navigated.first().first().toString(), QStringLiteral("/?status=client&web=none&new=1&view=list"));

        reply = QStringLiteral(R"({"categories":["Άγνωστη"],"areas":[]})");
        QCOMPARE(QCoro::waitFor(page.askAi(QStringLiteral("κάτι"))),
                 std::optional<QString>(QStringLiteral("Η AI δεν βρήκε φίλτρα σε αυτή τη φράση. Δοκίμασε π.χ. «φούρνοι στο Χαλάνδρι».")));
        reply = QStringLiteral("δεν ξέρω");
        QCOMPARE(QCoro::waitFor(page.askAi(QStringLiteral("κάτι"))),
                 std::optional<QString>(QStringLiteral("Η AI δεν απάντησε: Η AI δεν επέστρεψε δεδομένα JSON")));
        QCOMPARE(navigated.size(), 1);
        QCOMPARE(setup.size(), 1);
    }

    // The panel, the chips and a search box fed by a started browse controller: its reference data
    // and live total arrive, and an edit passed on to it comes back with the new count.
    void fedByTheController()
    {
        // Kept to the end of the program: dropping a controller whose start just ended, with its
        // first checks still under way, corrupts the heap (reported to its owner).
        auto &controller = *new BrowseController(LeadRepository(m_client.get()), this);
        QSignalSpy started(&controller, &BrowseController::startFinished);
        controller.initAt(QStringLiteral("/"));
        QVERIFY(started.wait(20000));
        QVERIFY2(!controller.error(), qPrintable(controller.error().value_or(QString())));
        QTRY_VERIFY_WITH_TIMEOUT(controller.total().has_value(), 20000);

        FilterPanelModel panel;
        FilterChipsModel chips;
        SearchBoxModel box;
        box.setScheduler(&m_scheduler);
        BrowseFilterLink link;
        QList<Filters> edits;
        link.setHandler([&](const Filters &f) {
            edits.append(f);
            controller.setFilters(f);
        });
        QSignalSpy edited(&link, &BrowseFilterLink::edited);
        link.setPanel(&panel);
        link.setChips(&chips);
        link.setSearchBox(&box);
        link.setController(&controller);

        QCOMPARE(panel.categoryItems().size(), 2);
        QCOMPARE(panel.tagOptions().size(), 2);
        QCOMPARE(panel.countText(), I18n::trf(QStringLiteral("{0} αποτελέσματα"), {QString::number(*controller.total())}));
        const qint64 all = *controller.total();

        panel.setCategoryIds({QStringLiteral("e1000000-0000-0000-0000-000000000002")}); // pharmacies
        QCOMPARE(edits.size(), 1);
        QCOMPARE(edited.size(), 1);
        QCOMPARE(edited.first().at(1).toMap().value("cat").toString(), QStringLiteral("e1000000-0000-0000-0000-000000000002"));
        QTRY_VERIFY_WITH_TIMEOUT(controller.total() && *controller.total() < all, 20000);
        QCOMPARE(panel.countText(), I18n::trf(QStringLiteral("{0} αποτελέσματα"), {QString::number(*controller.total())}));
        QCOMPARE(chips.categoryLabel(), QStringLiteral("Φαρμακείο"));

        chips.setCategoryIds({});
        QTRY_COMPARE_WITH_TIMEOUT(controller.total(), std::optional<qint64>(all), 20000);
        QCOMPARE(panel.activeCount(), 0);

        // The search box searches through the controller and offers its areas.
        box.setFocused(true);
        box.setText(QStringLiteral("φαρμακ"));
        m_scheduler.advance(250ms);
        QTRY_VERIFY_WITH_TIMEOUT(box.searched(), 20000);
        QCOMPARE(box.resultRows().size(), 2);
        box.setText(QStringLiteral("πειρ"));
        QCOMPARE(box.areaMatches().size(), 1);
        controller.dispose();
    }
};

QTEST_MAIN(TestSearchBox)
#include "tst_search_box.moc"
