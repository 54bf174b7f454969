// Two sellers of one team save the same business at the same moment, the way the card saves:
// each from the value both of them saw. Every save the backend acknowledges must be in the final
// row, every refused one must be answered as a conflict with the stored row, and none may fail.
#include "http_probe.h"
#include "test_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

const QString kTeam = QStringLiteral("aa000000-0000-0000-0000-000000000000");
const QString kSellerOne = QStringLiteral("a0000000-0000-0000-0000-000000000002");
const QString kSellerTwo = QStringLiteral("a0000000-0000-0000-0000-000000000003");
constexpr int kRounds = 50;

const char kFixture[] = R"SQL(
insert into auth.users (id, email) values
  ('a0000000-0000-0000-0000-000000000002', 'one@test'), ('a0000000-0000-0000-0000-000000000003', 'two@test');
insert into public.areas (id, name, region, kind, parent_id, center_lat, center_lng) values
  ('e0000000-0000-0000-0000-000000000001', 'Αττική', 'Αττική', 'region', null, 37.98, 23.72);
insert into public.categories (id, name, section) values ('e1000000-0000-0000-0000-000000000001', 'Καφετέρια', 'Εστίαση');
insert into public.businesses (id, name, category_id, area_id, lat, lng) values
  ('e2000000-0000-0000-0000-000000000001', 'Καφέ Ένα', 'e1000000-0000-0000-0000-000000000001', 'e0000000-0000-0000-0000-000000000001', 37.98, 23.72),
  ('e2000000-0000-0000-0000-000000000002', 'Καφέ Δύο', 'e1000000-0000-0000-0000-000000000001', 'e0000000-0000-0000-0000-000000000001', 37.98, 23.72),
  ('e2000000-0000-0000-0000-000000000003', 'Καφέ Τρία', 'e1000000-0000-0000-0000-000000000001', 'e0000000-0000-0000-0000-000000000001', 37.98, 23.72),
  ('e2000000-0000-0000-0000-000000000004', 'Καφέ Τέσσερα', 'e1000000-0000-0000-0000-000000000001', 'e0000000-0000-0000-0000-000000000001', 37.98, 23.72);
insert into public.teams (id, name) values ('aa000000-0000-0000-0000-000000000000', 'Team A');
insert into public.team_members (team_id, user_id, display_name, role) values
  ('aa000000-0000-0000-0000-000000000000', 'a0000000-0000-0000-0000-000000000002', 'Ένας', 'seller'),
  ('aa000000-0000-0000-0000-000000000000', 'a0000000-0000-0000-0000-000000000003', 'Δεύτερος', 'seller');
-- Business three starts with notes and a value of its own; the others have no row yet.
insert into public.business_status (business_id, team_id, notes, deal_value) values
  ('e2000000-0000-0000-0000-000000000003', 'aa000000-0000-0000-0000-000000000000', 'αρχικό', 10);
)SQL";

// Runs the requests at the same time, each on a thread of its own, and gives their answers in order.
QList<HttpAnswer> inParallel(const QList<std::function<HttpAnswer()>> &requests)
{
    QList<HttpAnswer> answers(requests.size());
    std::vector<std::unique_ptr<QThread>> threads;
    for (qsizetype i = 0; i < requests.size(); ++i)
        threads.emplace_back(QThread::create([&answers, &requests, i] { answers[i] = requests[i](); }));
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        thread->wait();
    return answers;
}

QJsonValue textOrNull(const QString &text)
{
    return text.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// One writer's way of saving: the card's notes field, its deal value, or a dictated line.
enum class Edit { notes, dealValue, dictation };

} // namespace

Q_DECLARE_METATYPE(Edit)

class ConcurrentSavesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void noAcknowledgedSaveIsLost_data();
    void noAcknowledgedSaveIsLost();
    void refusalNamesTheChangedField();

private:
    HttpAnswer save(const QString &seller, const QString &business, const QJsonObject &changes, const QJsonObject &base,
                    const QString &line = {}) const;
    QJsonObject stored(const QString &business);

    TestBackend m_backend;
};

void ConcurrentSavesTest::initTestCase()
{
    QVERIFY2(m_backend.start(QString::fromUtf8(kFixture)), qPrintable(m_backend.errorString()));
}

void ConcurrentSavesTest::cleanupTestCase()
{
    m_backend.stop();
}

HttpAnswer ConcurrentSavesTest::save(const QString &seller, const QString &business, const QJsonObject &changes,
                                     const QJsonObject &base, const QString &line) const
{
    const QJsonObject params{{"p_business_id", business}, {"p_team_id", kTeam},   {"p_changes", changes},
                             {"p_base", base},            {"p_notes_line", textOrNull(line)}};
    const HeaderPairs headers{{"apikey", m_backend.anonKey()},
                              {"Authorization", "Bearer " + m_backend.userToken(seller)},
                              {"Content-Type", "application/json"}};
    return httpRequest("POST", m_backend.restUrl(QStringLiteral("rpc/save_business_status")), headers,
                       QJsonDocument(params).toJson(QJsonDocument::Compact));
}

// The team's row as the database holds it now (empty when there is none).
QJsonObject ConcurrentSavesTest::stored(const QString &business)
{
    const QByteArray row = m_backend.value("select coalesce((select json_build_object('notes', notes, 'deal_value', deal_value)"
                                           " from public.business_status where business_id = '" + business
                                           + "' and team_id = '" + kTeam + "'), '{}')::text");
    return QJsonDocument::fromJson(row).object();
}

void ConcurrentSavesTest::noAcknowledgedSaveIsLost_data()
{
    QTest::addColumn<QString>("business");
    QTest::addColumn<Edit>("first");
    QTest::addColumn<Edit>("second");
    QTest::addColumn<bool>("mayRefuse");

    QTest::newRow("notes against notes, no row yet") << "e2000000-0000-0000-0000-000000000001" << Edit::notes << Edit::notes << true;
    QTest::newRow("deal value against deal value") << "e2000000-0000-0000-0000-000000000002" << Edit::dealValue << Edit::dealValue
                                                   << true;
    QTest::newRow("notes against deal value: both land") << "e2000000-0000-0000-0000-000000000003" << Edit::notes
                                                         << Edit::dealValue << false;
    QTest::newRow("two dictations: both land") << "e2000000-0000-0000-0000-000000000004" << Edit::dictation << Edit::dictation
                                               << false;
}

void ConcurrentSavesTest::noAcknowledgedSaveIsLost()
{
    QFETCH(QString, business);
    QFETCH(Edit, first);
    QFETCH(Edit, second);
    QFETCH(bool, mayRefuse);

    const QJsonObject start = stored(business);
    QStringList landedLines = start.value("notes").toString().isEmpty() ? QStringList()
                                                                         : QStringList{start.value("notes").toString()};
    double landedValue = start.value("deal_value").toDouble();
    int refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Both sellers opened the card on the same row.
        const QJsonObject seen = stored(business);
        const QString seenNotes = seen.value("notes").toString();
        const QJsonValue seenValue = seen.value("deal_value").isDouble() ? seen.value("deal_value") : QJsonValue(QJsonValue::Null);
        struct Writer {
            QString seller;
            Edit edit;
            QString line;
            double amount;
        };
        const QList<Writer> writers{{kSellerOne, first, QStringLiteral("ένας %1").arg(round), 1},
                                    {kSellerTwo, second, QStringLiteral("δεύτερος %1").arg(round), 1000}};
        QList<std::function<HttpAnswer()>> requests;
        for (const Writer &w : writers) {
            requests.append([this, business, w, seenNotes, seenValue]() {
                switch (w.edit) {
                case Edit::notes:
                    return save(w.seller, business,
                                {{"notes", seenNotes.isEmpty() ? w.line : seenNotes + u'\n' + w.line}},
                                {{"notes", textOrNull(seenNotes.isEmpty() ? QString() : seenNotes)}});
                case Edit::dealValue:
                    return save(w.seller, business, {{"deal_value", seenValue.toDouble() + w.amount}}, {{"deal_value", seenValue}});
                case Edit::dictation:
                    break;
                }
                return save(w.seller, business, {}, {}, w.line);
            });
        }
        const QList<HttpAnswer> answers = inParallel(requests);
        int landed = 0;
        for (qsizetype i = 0; i < answers.size(); ++i) {
            const HttpAnswer &answer = answers.at(i);
            const Writer &w = writers.at(i);
            if (answer.status == 200) {
                ++landed;
                if (w.edit == Edit::dealValue)
                    landedValue += w.amount;
                else
                    landedLines << w.line;
                continue;
            }
            // A refusal is the conflict, with the row as it is stored: the teammate's version.
            QVERIFY2(answer.status == 409, answer.body.constData());
            const QJsonObject error = answer.json().object();
            QCOMPARE(error.value("code").toString(), QStringLiteral("PT409"));
            const QJsonObject details = QJsonDocument::fromJson(error.value("details").toString().toUtf8()).object();
            const QString column = w.edit == Edit::dealValue ? QStringLiteral("deal_value") : QStringLiteral("notes");
            QCOMPARE(details.value("columns").toArray(), QJsonArray{column});
            QVERIFY(details.value("row").toObject().value(column) != (column == u"notes" ? QJsonValue(seenNotes) : seenValue));
            ++refused;
        }
        // The first of two saves on the same value always lands.
        QVERIFY2(landed >= 1, qPrintable(QStringLiteral("round %1").arg(round)));
    }
    const QJsonObject end = stored(business);
    QStringList endLines = end.value("notes").toString().split(u'\n', Qt::SkipEmptyParts);
    endLines.sort();
    landedLines.sort();
    QCOMPARE(endLines, landedLines);
    QCOMPARE(end.value("deal_value").toDouble(), landedValue);
    if (!mayRefuse)
        QCOMPARE(refused, 0);
}

// A save against a value that is no longer stored changes nothing and names the field; one
// against the stored value goes through, and an empty text counts as no value.
void ConcurrentSavesTest::refusalNamesTheChangedField()
{
    const QString business = QStringLiteral("e2000000-0000-0000-0000-000000000001");
    const QString before = stored(business).value("notes").toString();
    const HttpAnswer stale = save(kSellerOne, business, {{"contact_name", "Μαρία"}, {"notes", "παλιό"}},
                                  {{"contact_name", QJsonValue(QJsonValue::Null)}, {"notes", "κάτι άλλο"}});
    QCOMPARE(stale.status, 409);
    const QJsonObject details = QJsonDocument::fromJson(stale.json().object().value("details").toString().toUtf8()).object();
    QCOMPARE(details.value("columns").toArray(), QJsonArray{"notes"});
    QCOMPARE(details.value("row").toObject().value("notes").toString(), before);
    QCOMPARE(stored(business).value("notes").toString(), before);

    const HttpAnswer fresh = save(kSellerTwo, business, {{"contact_name", "Μαρία"}}, {{"contact_name", ""}});
    QCOMPARE(fresh.status, 200);
    QCOMPARE(fresh.json().object().value("contact_name").toString(), QStringLiteral("Μαρία"));
}

QTEST_MAIN(ConcurrentSavesTest)
#include "tst_concurrent_saves.moc"
