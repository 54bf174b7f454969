// The registry radar tab over a local backend with the demo catalogue: the owner of «Ομάδα Demo»
// loads the demo radar's leads, filters them, updates a lead through its dialog and its star,
// saves, switches and deletes radars, and the radar form's rules; the morning e-mail switch; then
// the page itself under the real router and shell, reached from the rail, with real clicks and
// grabs in both languages. Answers made to arrive out of order show that only the newest counts.
#include "app_cache.h"
#include "app_settings.h"
#include "await_task.h"
#include "backend/backend_client.h"
#include "backend_errors.h"
#include "browse_shell_controller.h"
#include "file_saver.h"
#include "frame_scene.h"
#include "gemi_csv.h"
#include "gemi_digest_tile_model.h"
#include "gemi_page_model.h"
#include "radar_services.h"
#include "repository_clients.h"
#include "shell_controller.h"
#include "test_backend.h"

#include <QJsonDocument>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroSignal>

#include <algorithm>
#include <memory>

namespace {

const QString kOwnerEmail = QStringLiteral("owner@demo.brontavela.gr");

void useLanguage(AppLang lang)
{
    AppSettings::instance()->update({.palette = std::nullopt, .light = std::nullopt, .lang = lang});
}

/** Waits for the model's newest reload to end after the call. */
template<typename Call>
bool reloads(GemiPageModel &model, Call call)
{
    QSignalSpy loaded(&model, &GemiPageModel::loaded);
    call();
    return loaded.wait(15000);
}

const GemiLead *leadOf(const GemiPageModel &model, qint64 arGemi)
{
    for (const GemiLead &lead : model.leads())
        if (lead.arGemi == arGemi)
            return &lead;
    return nullptr;
}

int indexOf(const GemiPageModel &model, qint64 arGemi)
{
    for (qsizetype i = 0; i < model.leads().size(); ++i)
        if (model.leads().at(i).arGemi == arGemi)
            return int(i);
    return -1;
}

/** A gate that a fetch waits behind until the test opens it. */
class Gate : public QObject
{
    Q_OBJECT
public:
    void open() { emit opened(); }
signals:
    void opened();
};

/** The save dialog's stand-in: answers one path. */
class FixedChooser : public SavePathChooser
{
public:
    explicit FixedChooser(QString path) : m_path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> choose(QString suggestedName, QString, QString) override
    {
        offered = suggestedName;
        co_return m_path;
    }
    QString offered;

private:
    QString m_path;
};

GemiLead lead(qint64 arGemi, const QString &name)
{
    GemiLead l;
    l.arGemi = arGemi;
    l.name = name;
    return l;
}

} // namespace

class TestGemiPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void demoLeadsAndFilters_data();
    void demoLeadsAndFilters();
    void leadDialogAndStar();
    void radarSaveSwitchAndDelete();
    void radarForm_data();
    void radarForm();
    void typedCodes_data();
    void typedCodes();
    void onlyTheNewestAnswerCounts();
    void loadFailuresAndEmptyLists();
    void digestSwitch();
    void failedActivitySearchIsSaid();
    void pageReachedFromTheRail_data();
    void pageReachedFromTheRail();

private:
    std::unique_ptr<BackendClient> clientFor(const std::optional<QString> &userId) { return m_clients.clientFor(userId); }
    QString demoRadarId() { return QString::fromUtf8(m_backend.value(QStringLiteral("select id from public.gemi_radars order by created_at limit 1"))); }

    TestBackend m_backend;
    RepositoryClients m_clients{m_backend};
    std::unique_ptr<FrameTestSettings> m_settings;
    QString m_owner;
    std::unique_ptr<BackendClient> m_client;
};

void TestGemiPage::initTestCase()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    m_settings = std::make_unique<FrameTestSettings>();
    AppCache::init();
    QVERIFY2(m_backend.start(QString(), 1500), qPrintable(m_backend.errorString()));
    m_owner = QString::fromUtf8(m_backend.value(QStringLiteral("select id from auth.users where email = '%1'").arg(kOwnerEmail)));
    QVERIFY(!m_owner.isEmpty());
    m_client = clientFor(m_owner);
    RadarServices::setClient(m_client.get());
    ShellServices::setControllerFactory([this] { return std::make_unique<BrowseShellController>(m_client.get()); });
}

void TestGemiPage::cleanupTestCase()
{
    ShellServices::setControllerFactory({});
    RadarServices::setClient(nullptr);
    m_client.reset();
    m_backend.stop();
    AppCache::reset();
}

void TestGemiPage::cleanup() { useLanguage(AppLang::el); }

void TestGemiPage::demoLeadsAndFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::newRow("none") << "";
    QTest::newRow("radar") << "radar";
    QTest::newRow("status") << "status";
    QTest::newRow("favourites") << "favorites";
    QTest::newRow("search, trimmed") << "search";
    QTest::newRow("search, spaces only") << "spaces";
}

void TestGemiPage::demoLeadsAndFilters()
{
    QFETCH(QString, filter);
    // A status and a favourite that the filters can find.
    QVERIFY(m_backend.exec(QStringLiteral(
        "update public.gemi_leads set status = case when ar_gemi % 3 = 0 then 'contacted' else status end, "
        "favorite = (ar_gemi % 4 = 0)")));
    const int all = m_backend.value(QStringLiteral("select count(*) from public.gemi_leads")).toInt();
    QVERIFY2(all >= 4, "the demo radar found too few companies");

    GemiPageModel model;
    QVERIFY(model.loading());
    QVERIFY(reloads(model, [&] { model.load(); }));
    QCOMPARE(model.radarCount(), 1);
    QCOMPARE(model.leadCount(), all);
    QVERIFY(model.errorText().isEmpty());
    const QString firstName = model.leads().first().name;

    if (filter == QLatin1String("radar")) {
        // The demo radar found them all; an unknown radar nothing.
        QVERIFY(reloads(model, [&] { model.setRadarFilter(demoRadarId()); }));
        QCOMPARE(model.leadCount(), all);
        QVERIFY(reloads(model, [&] { model.setRadarFilter(QStringLiteral("00000000-0000-0000-0000-00000000abcd")); }));
        QCOMPARE(model.leadCount(), 0);
        QCOMPARE(model.emptyText(), QStringLiteral("Δεν υπάρχουν νέες εταιρείες με αυτά τα φίλτρα. Το ΓΕΜΗ ελέγχεται κάθε πρωί."));
        QVERIFY(reloads(model, [&] { model.setRadarFilter(QString()); }));
        QCOMPARE(model.leadCount(), all);
    } else if (filter == QLatin1String("status")) {
        QVERIFY(reloads(model, [&] { model.setStatusFilter(QStringLiteral("contacted")); }));
        const int contacted = m_backend.value(QStringLiteral("select count(*) from public.gemi_leads where status = 'contacted'")).toInt();
        QVERIFY(contacted > 0);
        QCOMPARE(model.leadCount(), contacted);
        for (const GemiLead &l : model.leads())
            QCOMPARE(l.status, GemiLeadStatus::contacted);
        QVERIFY(reloads(model, [&] { model.setStatusFilter(QString()); }));
        QCOMPARE(model.leadCount(), all);
    } else if (filter == QLatin1String("favorites")) {
        QVERIFY(reloads(model, [&] { model.setFavoritesOnly(true); }));
        QCOMPARE(model.leadCount(), m_backend.value(QStringLiteral("select count(*) from public.gemi_leads where favorite")).toInt());
        for (const GemiLead &l : model.leads())
            QVERIFY(l.favorite);
    } else if (filter == QLatin1String("search")) {
        model.setProperty("searchText", QStringLiteral("   ") + firstName + QStringLiteral("  "));
        // Typing alone asks nothing.
        QCOMPARE(model.leadCount(), all);
        QVERIFY(reloads(model, [&] { model.load(); }));
        QVERIFY(model.leadCount() >= 1);
        QVERIFY(model.leadCount() < all);
        QCOMPARE(model.leads().first().name, firstName);
    } else if (filter == QLatin1String("spaces")) {
        model.setProperty("searchText", QStringLiteral("    "));
        QVERIFY(reloads(model, [&] { model.load(); }));
        QCOMPARE(model.leadCount(), all);
    }
    QVERIFY(!model.loading());
}

void TestGemiPage::leadDialogAndStar()
{
    GemiPageModel model;
    QSignalSpy messages(&model, &GemiPageModel::message);
    QVERIFY(reloads(model, [&] { model.load(); }));
    QVERIFY(model.leadCount() > 0);
    const qint64 arGemi = model.leads().first().arGemi;
    const bool favorite = model.leads().first().favorite;

    // Flipping the star in the dialog and cancelling sends nothing; the page reloads anyway.
    QSignalSpy requested(&model, &GemiPageModel::leadDialogRequested);
    model.openLead(0);
    QCOMPARE(requested.size(), 1);
    LeadDialogModel *dialog = model.leadDialog();
    QCOMPARE(dialog->name(), model.leads().first().name);
    dialog->setFavorite(!favorite);
    QVERIFY(reloads(model, [&] { dialog->cancel(); }));
    QCOMPARE(leadOf(model, arGemi)->favorite, favorite);

    // The note, exactly as typed, with a status; the 4001st character is refused.
    model.openLead(indexOf(model, arGemi));
    QVERIFY(dialog->setNote(QString(4000, QLatin1Char('x'))));
    QVERIFY(!dialog->setNote(QString(4001, QLatin1Char('x'))));
    QCOMPARE(dialog->note().size(), 4000);
    const QString note = QStringLiteral(" Κάλεσε Δευτέρα\nπρωί ");
    QVERIFY(dialog->setNote(note));
    dialog->setStatus(QStringLiteral("interested"));
    dialog->setStatus(QStringLiteral("bogus")); // not a status: the choice stays
    QCOMPARE(dialog->status(), QStringLiteral("interested"));
    QVERIFY(reloads(model, [&] { dialog->save(); }));
    QVERIFY(!dialog->isOpen());
    QCOMPARE(leadOf(model, arGemi)->status, GemiLeadStatus::interested);
    QCOMPARE(leadOf(model, arGemi)->note.value_or(QString()), note);

    // The card's star changes the favourite only: status and note stay.
    QVERIFY(reloads(model, [&] { model.toggleFavorite(indexOf(model, arGemi)); }));
    QCOMPARE(leadOf(model, arGemi)->favorite, !favorite);
    QCOMPARE(leadOf(model, arGemi)->status, GemiLeadStatus::interested);
    QCOMPARE(leadOf(model, arGemi)->note.value_or(QString()), note);
    QVERIFY(messages.isEmpty());

    // A refusal keeps the dialog open with the input and says the database's message.
    model.openLead(indexOf(model, arGemi));
    dialog->setStatus(QStringLiteral("client"));
    QVERIFY(m_backend.exec(QStringLiteral("delete from public.gemi_leads where ar_gemi = %1").arg(arGemi)));
    QSignalSpy dialogMessages(dialog, &LeadDialogModel::message);
    dialog->save();
    QVERIFY(dialogMessages.wait(15000));
    QCOMPARE(dialogMessages.first().first().toString(), QStringLiteral("Unknown lead"));
    QVERIFY(dialog->isOpen());
    QVERIFY(!dialog->busy());
    QCOMPARE(dialog->status(), QStringLiteral("client"));
    QVERIFY(reloads(model, [&] { dialog->cancel(); }));
    // The demo radar finds the company again when it is saved.
    QVERIFY(m_backend.exec(QStringLiteral(
        "insert into public.gemi_leads (team_id, ar_gemi, radar_id, reason) "
        "select r.team_id, m.ar_gemi, r.id, m.reason from public.gemi_radars r, public.gemi_radar_matches(r.id) m "
        "where m.ar_gemi = %1 on conflict do nothing").arg(arGemi)));
}

void TestGemiPage::radarSaveSwitchAndDelete()
{
    GemiPageModel model;
    QSignalSpy messages(&model, &GemiPageModel::message);
    QVERIFY(reloads(model, [&] { model.load(); }));
    const int radars = model.radarCount();
    const int leads = model.leadCount();

    // A new radar that finds nothing now: the "every morning" message.
    model.editRadar(-1);
    RadarDialogModel *form = model.radarDialog();
    QVERIFY(form->isNew());
    QTRY_VERIFY(!form->loading());
    form->setProperty("name", QStringLiteral("  Τίποτα ακόμα  "));
    form->addKad(QStringLiteral("99.99"), QStringLiteral("99.99"));
    form->submit();
    QVERIFY(messages.wait(15000));
    QCOMPARE(messages.takeFirst().first().toString(),
             QStringLiteral("Το Ραντάρ αποθηκεύτηκε. Οι νέες εταιρείες θα εμφανίζονται κάθε πρωί."));
    QCOMPARE(model.radarCount(), radars + 1);
    // Newest first, the name trimmed, active.
    QCOMPARE(model.radars().first().name, QStringLiteral("Τίποτα ακόμα"));
    QVERIFY(model.radars().first().active);

    // Edited to the cafés' code found by search: it finds companies at once and says how many.
    model.editRadar(0);
    QVERIFY(!form->isNew());
    QTRY_VERIFY(!form->loading());
    QCOMPARE(form->chosenCodes(), QStringList{QStringLiteral("99.99")});
    form->setProperty("searchText", QStringLiteral("  καφετ  "));
    form->searchKad();
    QTRY_VERIFY(!form->results().isEmpty());
    const QVariantMap found = form->results().first().toMap();
    QCOMPARE(found.value(QStringLiteral("code")).toString(), QStringLiteral("56.30.10"));
    form->removeKad(QStringLiteral("99.99"));
    form->addKad(found.value(QStringLiteral("code")).toString(), found.value(QStringLiteral("label")).toString());
    QCOMPARE(form->codes().first().toMap().value(QStringLiteral("text")).toString(),
             QStringLiteral("56.30.10 Υπηρεσίες καφετέριας"));
    form->submit();
    QVERIFY(messages.wait(15000));
    const QString id = model.radars().first().id;
    const int matched = m_backend.value(QStringLiteral("select count(*) from public.gemi_radar_matches('%1')").arg(id)).toInt();
    QVERIFY(matched > 0);
    QCOMPARE(messages.takeFirst().first().toString(),
             QStringLiteral("Το Ραντάρ αποθηκεύτηκε και βρήκε ήδη %1 νέες εταιρείες.").arg(matched));
    QCOMPARE(model.radarCount(), radars + 1);

    // Switched off and on with all its values kept.
    QVERIFY(messages.isEmpty());
    model.setRadarActive(0, false);
    QVERIFY(messages.wait(15000));
    QCOMPARE(messages.takeFirst().first().toString(), QStringLiteral("Απενεργοποιήθηκε"));
    QVERIFY(!model.radars().first().active);
    QCOMPARE(model.radars().first().kad, QStringList{QStringLiteral("56.30.10")});
    model.setRadarActive(0, true);
    QVERIFY(messages.wait(15000));
    QCOMPARE(messages.takeFirst().first().toString(), QStringLiteral("Ενεργοποιήθηκε"));
    QVERIFY(model.radars().first().active);

    // Deleted: the companies it found stay in the list.
    const int leadsWithIt = model.leadCount();
    QVERIFY(leadsWithIt >= leads);
    QCOMPARE(model.deleteQuestion(id),
             QStringLiteral("Το «Τίποτα ακόμα» σταματά να ψάχνει. Οι εταιρείες που έχει ήδη βρει μένουν στη λίστα."));
    model.deleteRadar(id);
    QVERIFY(messages.wait(15000));
    QCOMPARE(messages.takeFirst().first().toString(), QStringLiteral("Το Ραντάρ διαγράφηκε"));
    QCOMPARE(model.radarCount(), radars);
    QCOMPARE(model.leadCount(), leadsWithIt);
    QVERIFY(model.radars().first().id != id);
}

void TestGemiPage::radarForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<int>("prefectures"); // how many of the options' prefectures, chosen last ones first
    QTest::addColumn<QString>("error");
    QTest::newRow("name of spaces") << "   " << QStringList{QStringLiteral("56.10")} << 0
                                    << "Δώσε ένα όνομα στο Ραντάρ.";
    QTest::newRow("no criterion") << "Κάτι" << QStringList{} << 0
                                  << "Διάλεξε τουλάχιστον ένα κριτήριο (ΚΑΔ, νομό ή νομική μορφή).";
    QTest::newRow("one prefecture is enough") << "Κάτι" << QStringList{} << 1 << "";
    QTest::newRow("prefectures sorted") << " Κάτι " << QStringList{} << 3 << "";
}

void TestGemiPage::radarForm()
{
    QFETCH(QString, name);
    QFETCH(QStringList, codes);
    QFETCH(int, prefectures);
    QFETCH(QString, error);
    auto repository = std::make_shared<GemiRepository>(m_client.get());
    RadarDialogModel form;
    form.start(std::nullopt, repository);
    QTRY_VERIFY(!form.loading());
    QVERIFY(!form.listsMissing());
    const QVariantList options = form.prefectures();
    QVERIFY(options.size() >= 3);
    form.setProperty("name", name);
    for (const QString &code : codes)
        form.addKad(code, code);
    QStringList chosen;
    for (int i = 0; i < prefectures; ++i) {
        const QString p = options.at(options.size() - 1 - i).toMap().value(QStringLiteral("name")).toString();
        form.setPrefecture(p, true);
        chosen.append(p);
    }
    // By the characters' codes, not by the options' (the database's collation) order.
    std::sort(chosen.begin(), chosen.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    QSignalSpy submitted(&form, &RadarDialogModel::submitted);
    form.submit();
    QCOMPARE(form.errorText(), error);
    QCOMPARE(submitted.size(), error.isEmpty() ? 1 : 0);
    if (error.isEmpty()) {
        QCOMPARE(form.draft().name, name.trimmed());
        QCOMPARE(form.draft().prefectures, chosen);
    }
}

void TestGemiPage::typedCodes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("dotted") << "56.10" << QStringList{QStringLiteral("5610")};
    QTest::newRow("two digits") << " 56 " << QStringList{QStringLiteral("56")};
    QTest::newRow("one digit") << "5" << QStringList{};
    QTest::newRow("letters only") << "καφέ" << QStringList{};
}

void TestGemiPage::typedCodes()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, codes);
    RadarDialogModel form;
    form.start(std::nullopt, std::make_shared<GemiRepository>(m_client.get()));
    form.setProperty("searchText", typed);
    form.addTypedCode();
    QCOMPARE(form.chosenCodes(), codes);

    // Up to 25 codes; the 26th is refused, a repeated one changes nothing and says nothing.
    for (int i = 10; form.chosenCodes().size() < 25; ++i)
        form.addKad(QString::number(i), QString());
    QVERIFY(form.errorText().isEmpty());
    form.addKad(QStringLiteral("98"), QString());
    QCOMPARE(form.errorText(), QStringLiteral("Έως 25 ΚΑΔ ανά Ραντάρ."));
    QCOMPARE(form.chosenCodes().size(), 25);
    form.removeKad(form.chosenCodes().last());
    form.addKad(form.chosenCodes().first(), QString());
    QCOMPARE(form.chosenCodes().size(), 24);
    form.addKad(QStringLiteral("98"), QString());
    QVERIFY(form.errorText().isEmpty());
    QCOMPARE(form.chosenCodes().last(), QStringLiteral("98"));
}

void TestGemiPage::failedActivitySearchIsSaid()
{
    // Signed out, the search is refused: the form says so and keeps what was chosen.
    const std::unique_ptr<BackendClient> anonymous = clientFor(std::nullopt);
    RadarDialogModel form;
    form.start(std::nullopt, std::make_shared<GemiRepository>(anonymous.get()));
    form.addKad(QStringLiteral("5610"), QStringLiteral("εστιατόρια"));
    form.setProperty("searchText", QStringLiteral("καφέ"));
    QVERIFY(form.errorText().isEmpty());
    form.searchKad();
    QTRY_VERIFY_WITH_TIMEOUT(!form.errorText().isEmpty(), 15000);
    QCOMPARE(form.chosenCodes(), QStringList{QStringLiteral("5610")});
}

void TestGemiPage::onlyTheNewestAnswerCounts()
{
    GemiPageModel model;
    Gate first, second;
    int calls = 0;
    std::vector<GemiRepository::LeadQuery> asked;
    model.setFetch([&](GemiRepository::LeadQuery query) -> QCoro::Task<GemiPageModel::Lists> {
        asked.push_back(query);
        Gate *gate = ++calls == 1 ? &first : &second;
        const QList<GemiLead> leads{lead(calls, calls == 1 ? QStringLiteral("παλιά απάντηση") : QStringLiteral("νέα απάντηση"))};
        co_await qCoro(gate, &Gate::opened);
        co_return GemiPageModel::Lists{{}, leads};
    });
    QSignalSpy loaded(&model, &GemiPageModel::loaded);
    model.load();
    model.setStatusFilter(QStringLiteral("client"));
    QCOMPARE(asked.size(), size_t(2));
    QCOMPARE(asked.back().status, std::optional(GemiLeadStatus::client));

    // The newer answer arrives first and is kept; the older one, arriving later, changes nothing.
    second.open();
    QTRY_COMPARE(loaded.size(), 1);
    QCOMPARE(model.leads().first().name, QStringLiteral("νέα απάντηση"));
    QVERIFY(!model.loading());
    first.open();
    QTest::qWait(100);
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(model.leads().first().name, QStringLiteral("νέα απάντηση"));
    QVERIFY(!model.loading());
}

void TestGemiPage::loadFailuresAndEmptyLists()
{
    GemiPageModel model;
    std::function<GemiPageModel::Lists()> answer;
    model.setFetch([&](GemiRepository::LeadQuery) -> QCoro::Task<GemiPageModel::Lists> {
        co_return answer();
    });

    // A first load refused by the database: only its message, in place of both tabs.
    answer = [] () -> GemiPageModel::Lists { throw DatabaseError(QStringLiteral("42501"), QStringLiteral("Not a team member")); };
    model.load();
    QVERIFY(model.showsOnlyError());
    QCOMPARE(model.errorText(), QStringLiteral("Not a team member"));

    // No radars and no leads: the invitation, and nothing to export.
    answer = [] { return GemiPageModel::Lists{}; };
    model.load();
    QVERIFY(!model.showsOnlyError());
    QVERIFY(model.errorText().isEmpty());
    QCOMPARE(model.emptyText(), QStringLiteral(
        "Φτιάξε ένα Ραντάρ (καρτέλα «Ραντάρ») με τους ΚΑΔ, τους νομούς ή τις νομικές μορφές που σε ενδιαφέρουν. "
        "Κάθε πρωί θα βλέπεις εδώ τις νέες εταιρείες του ΓΕΜΗ που ταιριάζουν."));
    QVERIFY(model.csvBytes().isEmpty());

    // Loaded lists survive a later failure, which is kept as text but does not cover them.
    answer = [] { return GemiPageModel::Lists{{GemiRadar{QStringLiteral("r"), QStringLiteral("Ένα"), {}, {}, {}, true}},
                                              {lead(7, QStringLiteral("Εταιρεία"))}}; };
    model.load();
    QVERIFY(model.csvBytes().startsWith("\xEF\xBB\xBF"));
    answer = [] () -> GemiPageModel::Lists { throw std::runtime_error("socket closed"); };
    model.load();
    QCOMPARE(model.errorText(), QStringLiteral("Αποτυχία φόρτωσης: socket closed"));
    QVERIFY(!model.showsOnlyError());
    QCOMPARE(model.leadCount(), 1);
    QCOMPARE(model.radarCount(), 1);
    QVERIFY(!model.loading());
}

void TestGemiPage::digestSwitch()
{
    // Nothing stored: on, usable.
    {
        GemiDigestTileModel tile;
        QVERIFY(tile.checked());
        QVERIFY(!tile.ready());
        tile.load();
        QTRY_VERIFY(tile.ready());
        QVERIFY(tile.checked());
        QSignalSpy changed(&tile, &GemiDigestTileModel::changed);
        tile.set(false);
        QVERIFY(!tile.checked()); // at once
        QTRY_VERIFY(m_backend.value(QStringLiteral("select enabled from public.gemi_digest_settings where user_id = '%1'").arg(m_owner)) == "f");
    }
    // Read again by a new tile; a refused change turns the switch back and says why.
    QVERIFY(m_backend.exec(QStringLiteral(
        "create function public.test_digest_refuse() returns trigger language plpgsql as $$ "
        "begin raise exception 'Digest changes are closed'; end $$; "
        "create trigger test_digest_refuse before update on public.gemi_digest_settings "
        "for each row execute function public.test_digest_refuse();")));
    {
        GemiDigestTileModel tile;
        QSignalSpy messages(&tile, &GemiDigestTileModel::message);
        tile.load();
        QTRY_VERIFY(tile.ready());
        QVERIFY(!tile.checked());
        tile.set(true);
        QVERIFY(tile.checked());
        QVERIFY(messages.wait(15000));
        QCOMPARE(messages.first().first().toString(), QStringLiteral("Digest changes are closed"));
        QVERIFY(!tile.checked());
    }
    QVERIFY(m_backend.exec(QStringLiteral("drop trigger test_digest_refuse on public.gemi_digest_settings; "
                                          "drop function public.test_digest_refuse(); "
                                          "delete from public.gemi_digest_settings;")));
    // A query that fails leaves it drawn on and unusable.
    const std::unique_ptr<BackendClient> anonymous = clientFor(std::nullopt);
    RadarServices::setClient(anonymous.get());
    {
        GemiDigestTileModel tile;
        tile.load();
        QTest::qWait(500);
        QVERIFY(!tile.ready());
        QVERIFY(tile.checked());
    }
    RadarServices::setClient(m_client.get());
}

void TestGemiPage::pageReachedFromTheRail_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<int>("width");
    QTest::newRow("Greek, wide") << false << 1280;
    QTest::newRow("English, wide") << true << 1280;
    QTest::newRow("Greek, narrow") << false << 480;
}

void TestGemiPage::pageReachedFromTheRail()
{
    QFETCH(bool, english);
    QFETCH(int, width);
    const QString suffix = (english ? QStringLiteral("_en") : QStringLiteral("_el")) +
                           (width < 600 ? QStringLiteral("_narrow") : QString());
    useLanguage(english ? AppLang::en : AppLang::el);
    FrameScene scene;
    scene.environment.storedSession = true;
    QVERIFY(scene.show({width, 800}));
    scene.run();
    QTRY_VERIFY(scene.find(QStringLiteral("appShell")));
    if (width >= 600) {
        QTRY_VERIFY(scene.click(QStringLiteral("tab:/gemi")));
    } else {
        scene.router()->go(QStringLiteral("/gemi"));
    }
    QTRY_VERIFY(scene.shown(QStringLiteral("page:GemiPage")));
    auto *page = scene.find(QStringLiteral("page:GemiPage"));
    auto *model = page->property("model").value<GemiPageModel *>();
    QVERIFY(model);
    QTRY_VERIFY_WITH_TIMEOUT(!model->loading() && model->leadCount() > 0, 15000);
    QTRY_VERIFY(scene.shown(QStringLiteral("gemiLead:0")));
    QVERIFY(scene.shown(QStringLiteral("gemiStatusFilter")));
    QVERIFY(scene.find(QStringLiteral("gemiExport"))->isEnabled());
    QTest::qWait(200);
    scene.grab(QStringLiteral("gemi_leads") + suffix);
    if (width < 600)
        return;

    // A radar chosen in its drop-down (by keyboard) filters, and stays shown while the lists reload.
    const QString radarName = model->radars().first().name;
    QSignalSpy filtered(model, &GemiPageModel::loaded);
    scene.find(QStringLiteral("gemiRadarFilter"))->forceActiveFocus();
    QTest::keyClick(&scene.view, Qt::Key_Down);
    QVERIFY(filtered.wait(15000));
    QCOMPARE(model->radarFilter(), model->radars().first().id);
    QTRY_COMPARE(scene.find(QStringLiteral("gemiRadarFilter"))->property("currentText").toString(), radarName);
    QVERIFY(reloads(*model, [&] { model->load(); }));
    QTest::qWait(100);
    QCOMPARE(scene.find(QStringLiteral("gemiRadarFilter"))->property("currentText").toString(), radarName);
    QVERIFY(reloads(*model, [&] { model->setRadarFilter(QString()); }));

    // The export button: a closed dialog saves nothing and says nothing.
    QTemporaryDir folder;
    RecordingLauncher launcher;
    auto *saver = page->property("saver").value<FileSaver *>();
    QVERIFY(saver);
    saver->setLauncher(&launcher);
    FixedChooser cancelling{QString()};
    saver->setChooser(&cancelling);
    QSignalSpy cancelled(saver, &FileSaver::cancelled);
    QVERIFY(scene.click(QStringLiteral("gemiExport")));
    QTRY_COMPARE(cancelled.size(), 1);
    QTest::qWait(200);
    const QQuickItem *snack = scene.find(QStringLiteral("snackText"));
    QVERIFY2(!snack || !snack->isVisible() || snack->property("text").toString().isEmpty(),
             qPrintable(snack ? snack->property("text").toString() : QString()));
    QVERIFY(launcher.opened.isEmpty());

    // It saves the loaded leads where the user chose and opens the file.
    FixedChooser chooser(folder.filePath(QStringLiteral("leads")));
    saver->setChooser(&chooser);
    QVERIFY(scene.click(QStringLiteral("gemiExport")));
    QTRY_COMPARE(launcher.opened.size(), 1);
    const QString path = folder.filePath(QStringLiteral("leads.csv"));
    QCOMPARE(chooser.offered, FileSaver::suggestedFileName(gemiCsvFileName(QDate::currentDate()), QStringLiteral("csv")));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QCOMPARE(bytes, gemiCsv(model->leads(), model->radars()));
    QCOMPARE(bytes.count("\r\n"), qsizetype(model->leadCount() + 2));
    QTRY_COMPARE(scene.find(QStringLiteral("snackText"))->property("text").toString(),
                 (english ? QStringLiteral("Saved: ") : QStringLiteral("Αποθηκεύτηκε: ")) + path);

    // The lead's dialog from its card; a status chip and save close it and reload.
    QVERIFY(scene.click(QStringLiteral("gemiLead:0")));
    QTRY_VERIFY(scene.shown(QStringLiteral("leadDialog")));
    QTest::qWait(300);
    scene.grab(QStringLiteral("gemi_lead_dialog") + suffix);
    const qint64 arGemi = model->leads().first().arGemi;
    QVERIFY(scene.click(QStringLiteral("leadStatus:contacted")));
    QCOMPARE(model->leadDialog()->status(), QStringLiteral("contacted"));
    QSignalSpy loaded(model, &GemiPageModel::loaded);
    QVERIFY(scene.click(QStringLiteral("leadSave")));
    QVERIFY(loaded.wait(15000));
    QTRY_VERIFY(!scene.shown(QStringLiteral("leadDialog")));
    QCOMPARE(leadOf(*model, arGemi)->status, GemiLeadStatus::contacted);

    // The radars tab, its radar's form, and the digest switch beside them.
    QVERIFY(scene.click(QStringLiteral("gemiRadarsTab")));
    QTRY_VERIFY(scene.shown(QStringLiteral("gemiRadar:0")));
    QVERIFY(scene.shown(QStringLiteral("gemiDigestSwitch")));
    QVERIFY(!scene.shown(QStringLiteral("gemiDigestLink")));
    QTest::qWait(300);
    scene.grab(QStringLiteral("gemi_radars") + suffix);
    QVERIFY(scene.click(QStringLiteral("gemiRadarEdit:0")));
    QTRY_VERIFY(scene.shown(QStringLiteral("radarDialog")));
    QTRY_VERIFY(!model->radarDialog()->loading());
    QTest::qWait(300);
    scene.grab(QStringLiteral("gemi_radar_dialog") + suffix);
    QVERIFY(scene.click(QStringLiteral("radarCancel")));
    QTRY_VERIFY(!scene.shown(QStringLiteral("radarDialog")));

    // Deleting asks first; "Άκυρο" deletes nothing.
    QVERIFY(scene.click(QStringLiteral("gemiRadarDelete:0")));
    QTRY_VERIFY(scene.shown(QStringLiteral("radarDeleteDialog")));
    QTest::qWait(300);
    scene.grab(QStringLiteral("gemi_radar_delete") + suffix);
    QVERIFY(scene.click(QStringLiteral("radarDeleteCancel")));
    QTRY_VERIFY(!scene.shown(QStringLiteral("radarDeleteDialog")));
    QTest::qWait(300);
    QCOMPARE(model->radarCount(), 1);

    // A radar made through the form's own fields and button, then deleted through the confirmation.
    QVERIFY(scene.click(QStringLiteral("gemiNewRadar")));
    QTRY_VERIFY(scene.shown(QStringLiteral("radarDialog")));
    QTRY_VERIFY(!model->radarDialog()->loading());
    QTRY_VERIFY(scene.shown(QStringLiteral("radarName")));
    scene.find(QStringLiteral("radarName"))->forceActiveFocus();
    for (char c : QByteArrayLiteral("Demo"))
        QTest::keyClick(&scene.view, c);
    const QString prefecture = model->radarDialog()->prefectures().first().toMap().value(QStringLiteral("name")).toString();
    QVERIFY(scene.click(QStringLiteral("radarPrefecture:") + prefecture));
    QVERIFY(scene.click(QStringLiteral("radarSave")));
    QTRY_COMPARE(model->radarCount(), 2);
    QTRY_VERIFY(!scene.shown(QStringLiteral("radarDialog")));
    QCOMPARE(model->radars().first().name, QStringLiteral("Demo"));
    QCOMPARE(model->radars().first().prefectures, QStringList{prefecture});
    QTRY_VERIFY(scene.shown(QStringLiteral("gemiRadarDelete:0")));
    QVERIFY(scene.click(QStringLiteral("gemiRadarDelete:0")));
    QTRY_VERIFY(scene.shown(QStringLiteral("radarDeleteDialog")));
    QTest::qWait(300);
    // The list reloads while the question is open, with two radars more around "Demo": the
    // confirmation still deletes "Demo", whatever now stands first.
    QVERIFY(m_backend.exec(QStringLiteral(
        "insert into public.gemi_radars (team_id, name, created_at) select team_id, 'Παλιό', now() - interval '10 years' "
        "from public.gemi_radars where name = 'Demo'; "
        "insert into public.gemi_radars (team_id, name, created_at) select team_id, 'Νεότερο', now() + interval '1 day' "
        "from public.gemi_radars where name = 'Demo'")));
    QVERIFY(reloads(*model, [&] { model->load(); }));
    QTRY_COMPARE(model->radarCount(), 4);
    QVERIFY(model->radars().first().name != u"Demo");
    QVERIFY(scene.click(QStringLiteral("radarDeleteConfirm")));
    QTRY_COMPARE(model->radarCount(), 3);
    QStringList names;
    for (const auto &radar : model->radars())
        names << radar.name;
    QVERIFY2(!names.contains(QStringLiteral("Demo")) && names.contains(QStringLiteral("Παλιό")) && names.contains(QStringLiteral("Νεότερο")),
             qPrintable(names.join(u',')));
    QVERIFY(m_backend.exec(QStringLiteral("delete from public.gemi_radars where name in ('Παλιό', 'Νεότερο')")));
    QTRY_COMPARE(scene.find(QStringLiteral("snackText"))->property("text").toString(),
                 english ? QStringLiteral("Radar deleted") : QStringLiteral("Το Ραντάρ διαγράφηκε"));
}

QTEST_MAIN(TestGemiPage)
#include "tst_gemi_page.moc"
