// The registry, company-insight, checks and public-money records read from realistic backend and
// API answers: what each reading rule keeps, defaults and rejects, and the getters built on them.
#include "external_link.h"
#include "checks_repository.h"
#include "gemi_records.h"
#include "i18n.h"
#include "insight_records.h"
#include "json_read.h"
#include "models.h"
#include "public_money_repository.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <functional>

namespace {

// Parses a test literal into an object. A syntax error ends the whole run through qFatal, so a
// typo in a fixture cannot pass for a record that was rejected. Valid JSON whose top level is not
// an object comes back as an empty object.
QJsonObject row(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", json.constData());
    return document.object();
}

using Parser = std::function<void(const QJsonObject &)>;

// Odd elements are mixed in on purpose, and the counts in registryRecord depend on them: a null
// activity code, an activity entry without a code, a bare 7 and the text "junk" inside lists of
// objects. Adding or removing an element here changes the sizes and indexes expected there.
const QByteArray kRegistry = R"({
  "ar_gemi": 100001.0, "afm": "094000001", "legal_type": "ΙΚΕ", "status": "Ενεργή", "is_active": true,
  "incorporation_date": "2015-03-02", "last_status_change": "not a date",
  "kad": ["56.30.10", "56.10.11", null], "kad_descr": ["Υπηρεσίες καφετέριας", "56.10.11"],
  "objective": "Λειτουργία καφετέριας", "gemi_office": "Επιμελητήριο Αθηνών",
  "activity_history": [{"kad": "56.30.10", "type": "Κύρια", "from": "2015-03-02"}, {"descr": "χωρίς κωδικό"}, 7],
  "branch_list": [{"ar_gemi": 1001, "street": "Αιόλου", "street_number": 5, "city": "Αθήνα", "is_active": true},
                  "junk",
                  {"ar_gemi": 1002, "street": "Πειραιώς", "street_number": "", "municipality": "Πειραιά"},
                  {"ar_gemi": 1003}],
  "branch_count": 3.7,
  "decisions": [{"subject": "Ισολογισμός 2024", "date": "2025-06-30", "financial": true, "status": "δημοσιευμένη"},
                {"date": "2021-06-01", "financial": "true"}],
  "capital": 10000, "capital_currency": "EUR", "capital_extra": 2500.5, "capital_guarantee": null,
  "stocks": [{"type": "Εταιρικά μερίδια", "amount": 100, "nominal": 100}]})";

} // namespace

// Qt Test runs each private slot as a test and calls a slot once per row when a slot of the same
// name with _data exists. The tests build their own input and share nothing but the application
// language, so a test that changes the language must put it back.
class CompanyRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    // The expected sentences, such as the match reasons, are Greek and come from getters that
    // follow the application language.
    void initTestCase() { I18n::setLang(AppLang::el); }

    // Reads one full registry row and checks field by field how tolerant the reading is: unusable
    // dates and list elements cost only themselves, never the record.
    void registryRecord()
    {
        const BusinessGemi g = BusinessGemi::fromRow(row(kRegistry));
        QCOMPARE(g.arGemi, 100001);
        QCOMPARE(g.afm, QStringLiteral("094000001"));
        // The optional is tested before it is dereferenced, so a missing date fails the check
        // instead of reading an empty optional.
        QVERIFY(g.incorporationDate && g.incorporationDate->date() == QDate(2015, 3, 2));
        QVERIFY(!g.lastStatusChange); // unreadable dates are null
        // Codes and descriptions are paired by index. The second description repeats its code and
        // is left out, and the third code has no description; being a JSON null it is read as the
        // text "null" and not skipped.
        QCOMPARE(g.kad, (QStringList{"56.30.10 Υπηρεσίες καφετέριας", "56.10.11", "null"}));
        // The bare 7 is dropped because it is no object, while the entry without a code stays and
        // gets the same "null" text as a null code.
        QCOMPARE(g.activities.size(), 2);
        QVERIFY(g.activities[0].main());
        QCOMPARE(g.activities[1].kad, QStringLiteral("null"));
        QVERIFY(!g.activities[1].main());
        QCOMPARE(g.branches.size(), 3);
        // A street number may be a JSON number, as the 5 here. The next branch has an empty number
        // and no city, so the number is left out and the municipality takes the city's place. The
        // last has no address parts and gives an empty string.
        QCOMPARE(g.branches[0].address, QStringLiteral("Αιόλου 5, Αθήνα"));
        QCOMPARE(g.branches[1].address, QStringLiteral("Πειραιώς, Πειραιά"));
        QCOMPARE(g.branches[2].address, QString());
        // 3.7 is cut to 3, not rounded to 4.
        QCOMPARE(g.branchCount, 3);
        QCOMPARE(g.decisions.size(), 2);
        QCOMPARE(g.decisions[1].subject, QString());
        QCOMPARE(g.financialStatements().size(), 1); // the text "true" is no financial flag
        QCOMPARE(g.capitalExtra, 2500.5);
        // A null amount stays absent and does not turn into 0.
        QVERIFY(!g.capitalGuarantee);
        // value(0) gives a default element when the list is empty, so a lost stock entry shows up
        // as a failed comparison and not as an access past the end.
        QCOMPARE(g.stocks.value(0).nominal, 100.0);
    }

    // Each row is input that must be refused as a whole. Where a nested or optional field is under
    // test, the required ones are filled in, such as "ar_gemi": 1, so that the named field is what
    // causes the failure.
    void strictValuesFail_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("record");
        // The values are indexes into the parser list in strictValuesFail: registry is 0 and
        // debtor is 8. A new record type has to be added at the same position in both, or rows
        // will run against the wrong parser.
        enum { registry, suggestion, lead, radar, financials, related, publicMoney, sanctions, debtor };
        QTest::newRow("registry number as text") << QByteArray(R"({"ar_gemi": "100001"})") << int(registry);
        QTest::newRow("registry number missing") << QByteArray(R"({"afm": "094000001"})") << int(registry);
        // A list of the wrong kind is refused, whereas a wrong element inside a proper list is
        // tolerated, as the null code in kRegistry shows.
        QTest::newRow("kad not a list") << QByteArray(R"({"ar_gemi": 1, "kad": "56.10"})") << int(registry);
        QTest::newRow("branch without number") << QByteArray(R"({"ar_gemi": 1, "branch_list": [{"city": "Αθήνα"}]})") << int(registry);
        QTest::newRow("capital as text") << QByteArray(R"({"ar_gemi": 1, "capital": "10000"})") << int(registry);
        QTest::newRow("decision status a number") << QByteArray(R"({"ar_gemi": 1, "decisions": [{"status": 3}]})") << int(registry);
        QTest::newRow("suggestion score as text") << QByteArray(R"({"ar_gemi": 1, "score": "0.9"})") << int(suggestion);
        QTest::newRow("suggestion reasons a list") << QByteArray(R"({"ar_gemi": 1, "reasons": []})") << int(suggestion);
        QTest::newRow("lead without name") << QByteArray(R"({"ar_gemi": 1})") << int(lead);
        QTest::newRow("lead business id a number") << QByteArray(R"({"ar_gemi": 1, "name": "Α", "business_id": 5})") << int(lead);
        // Converting a double that does not fit an int is undefined in C++, so the range has to be
        // checked before the cast. The next row does the same on the negative side and inside a
        // nested list.
        QTest::newRow("lead registry number past the integer range") << QByteArray(R"({"ar_gemi": 1.23457e+122, "name": "Α"})") << int(lead);
        QTest::newRow("employees past the integer range") << QByteArray(R"({"years": [{"fiscal_year": 2024, "employees": -1e300}]})") << int(financials);
        QTest::newRow("radar id missing") << QByteArray(R"({"name": "Ραντάρ"})") << int(radar);
        // A fiscal year of the wrong type fails the record, but an entry with no fiscal year at
        // all is only skipped, as the financials test shows.
        QTest::newRow("year without number") << QByteArray(R"({"years": [{"fiscal_year": "2024"}]})") << int(financials);
        // Turnover may arrive as text: "236000.50" is accepted in the financials test. Only text
        // that does not read as a number is an error.
        QTest::newRow("turnover text not a number") << QByteArray(R"({"years": [{"fiscal_year": 2024, "turnover": "πολλά"}]})") << int(financials);
        QTest::newRow("financial source a number") << QByteArray(R"({"source": 1})") << int(financials);
        QTest::newRow("related turnover not a number") << QByteArray(R"({"name": "Α", "turnover": "12,5 χιλ."})") << int(related);
        QTest::newRow("public money without VAT number") << QByteArray(R"({"items": []})") << int(publicMoney);
        QTest::newRow("item without ref") << QByteArray(R"({"afm": "094000001", "items": [{"source": "espa"}]})") << int(publicMoney);
        // Unlike turnover, an item amount must be a JSON number, so even "5", which would convert,
        // is refused.
        QTest::newRow("item amount as text") << QByteArray(R"({"afm": "094000001", "items": [{"source": "espa", "ref": "M1", "amount": "5"}]})") << int(publicMoney);
        QTest::newRow("match type a number") << QByteArray(R"({"matches": [{"name": "Α", "type": 1}]})") << int(sanctions);
        // The debt amounts follow the turnover rule: debtor_data has "250000.50" as text and gets
        // a number from it.
        QTest::newRow("debt amount not a number") << QByteArray(R"({"state": "ok", "debtor": {"total": "n/a"}})") << int(debtor);
    }

    // Picks the parser by the row's record number, runs it and expects one of the two JSON reading
    // exceptions.
    void strictValuesFail()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, record);
        // The order must follow the enum in strictValuesFail_data. Results are discarded because
        // only the exception matters here.
        const QList<Parser> parsers{
            [](const QJsonObject &o) { (void)BusinessGemi::fromRow(o); },
            [](const QJsonObject &o) { (void)GemiSuggestion::fromRow(o); },
            [](const QJsonObject &o) { (void)GemiLead::fromRow(o); },
            [](const QJsonObject &o) { (void)GemiRadar::fromRow(o); },
            [](const QJsonObject &o) { (void)BusinessFinancials::fromJson(o); },
            [](const QJsonObject &o) { (void)RelatedCompany::fromJson(o); },
            [](const QJsonObject &o) { (void)PublicMoney::fromRow(o); },
            [](const QJsonObject &o) { (void)SanctionsCheck::fromJson(o); },
            [](const QJsonObject &o) { (void)DebtorCheck::fromJson(o); },
        };
        bool failed = false;
        // Either exception type counts, and the test does not tell them apart. Any other exception
        // is not caught, so it is not mistaken for a proper refusal.
        try {
            parsers[record](row(json));
        } catch (const JsonTypeError &) {
            failed = true;
        } catch (const JsonFormatError &) {
            failed = true;
        }
        QVERIFY(failed);
    }

    // The status words are matched exactly. Whatever is not recognised, "New" with a capital
    // included, becomes a new lead and does not fail the record.
    void leadStatus_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("status");
        QTest::newRow("new") << QJsonValue("new") << int(GemiLeadStatus::newLead);
        QTest::newRow("client") << QJsonValue("client") << int(GemiLeadStatus::client);
        QTest::newRow("rejected") << QJsonValue("rejected") << int(GemiLeadStatus::rejected);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << int(GemiLeadStatus::newLead);
        QTest::newRow("empty") << QJsonValue("") << int(GemiLeadStatus::newLead);
        QTest::newRow("capitalised") << QJsonValue("New") << int(GemiLeadStatus::newLead);
        QTest::newRow("other") << QJsonValue("won") << int(GemiLeadStatus::newLead);
        // A number does not throw here, although a number in business_id does. It is not taken as
        // an enum position either.
        QTest::newRow("number") << QJsonValue(2) << int(GemiLeadStatus::newLead);
    }

    void leadStatus()
    {
        QFETCH(QJsonValue, value);
        QFETCH(int, status);
        const GemiLead lead = GemiLead::fromRow(QJsonObject{{"ar_gemi", 1}, {"name", "Α"}, {"status", value}});
        QCOMPARE(int(lead.status), status);
        // Writing a status and reading it back must give the same one. Since parse falls back to
        // newLead, a wrong word from wire for client or rejected would come back as newLead and
        // fail here.
        QCOMPARE(GemiLeadStatuses::parse(GemiLeadStatuses::wire(GemiLeadStatus(status))), GemiLeadStatus(status));
    }

    // The name is a score and counts from 0.4 upwards, the limit included: 0.4 gives the reason
    // and 0.39 does not. The others are flags. The sentence keeps a fixed order, whatever applies.
    void suggestionReasons_data()
    {
        QTest::addColumn<QByteArray>("reasons");
        QTest::addColumn<QString>("why");
        QTest::newRow("name at the threshold") << QByteArray(R"({"name": 0.4})") << "παρόμοιο όνομα";
        QTest::newRow("below it, street and email") << QByteArray(R"({"name": 0.39, "street": true, "email": true})")
                                                    << "ίδια οδός · ίδιο email";
        QTest::newRow("all five") << QByteArray(R"({"name": 1, "street": true, "place": true, "website": true, "email": true})")
                                  << "παρόμοιο όνομα · ίδια οδός · ίδια πόλη · ίδιο site · ίδιο email";
        // Text values inside the reasons are ignored without an error. This is looser than the
        // suggestion's own score, where "0.9" as text is refused.
        QTest::newRow("name as text, flag as text") << QByteArray(R"({"name": "0.9", "place": "true"})") << "";
        QTest::newRow("none") << QByteArray("{}") << "";
    }

    void suggestionReasons()
    {
        QFETCH(QByteArray, reasons);
        QFETCH(QString, why);
        // The registry number is the required field. The name is left out, and the check below
        // expects an empty string for it.
        const GemiSuggestion s = GemiSuggestion::fromRow(QJsonObject{{"ar_gemi", 7}, {"reasons", row(reasons)}});
        QCOMPARE(s.why(), why);
        QCOMPARE(s.name, QString());
    }

    // The expected columns cover four getters that each join the parts present and must leave no
    // stray separator where a part is absent.
    void leadGetters_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("matchReason");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QStringList>("activities");
        QTest::newRow("everything")
            << QByteArray(R"({"reason": {"radar": "Εστίαση", "kad": ["56.10", "56.30"], "prefecture": "Αττικής", "legal_type": "ΙΚΕ"},
                  "street": "Αθηνάς", "zip_code": "10551", "city": "Αθήνα", "municipality": "Αθηναίων", "prefecture": "Αττικής",
                  "kad": ["56.10.11", "56.30"], "kad_descr": ["Εστιατόρια"]})")
            << "«Εστίαση» · ΚΑΔ 56.10, 56.30 · Νομός Αττικής · Μορφή ΙΚΕ" << "Αθηνάς, 10551 Αθήνα" << "Αθηναίων, Αττικής"
            << QStringList{"56.10.11 Εστιατόρια", "56.30"};
        // An empty code list adds nothing to the match reason. The city counts for the address but
        // not for place(), which uses municipality and prefecture. Of the two descriptions, the
        // first repeats its code and the second has no code to go with, so neither is shown.
        QTest::newRow("city only, empty kad list")
            << QByteArray(R"({"reason": {"kad": []}, "city": "Πάτρα", "street_number": " ", "kad": ["47.73"], "kad_descr": ["47.73", "x"]})")
            << "" << "Πάτρα" << "" << QStringList{"47.73"};
        // Only the number and name inserted by leadGetters are present, so this row shows that
        // every getter copes with missing parts.
        QTest::newRow("nothing") << QByteArray("{}") << "" << "" << "" << QStringList{};
    }

    void leadGetters()
    {
        QFETCH(QByteArray, json);
        QJsonObject object = row(json);
        // The rows leave out the number and name, both required by fromRow, and they are added
        // here in one place.
        object.insert("ar_gemi", 5);
        object.insert("name", "ΝΕΟ ΕΣΤΙΑΤΟΡΙΟ ΙΚΕ");
        const GemiLead lead = GemiLead::fromRow(object);
        // QTEST compares with the column of the given name in the current row, so these columns
        // need no QFETCH.
        QTEST(lead.matchReason(), "matchReason");
        QTEST(lead.address(), "address");
        QTEST(lead.place(), "place");
        QTEST(lead.activities(), "activities");
        QVERIFY(!lead.favorite);
    }

    // A radar without an active flag is on, and only an explicit false switches it off.
    void radarDefaults()
    {
        const GemiRadar r = GemiRadar::fromRow(row(R"({"id": "r1", "name": "Ραντάρ", "kad": ["56.10", 5610]})"));
        QVERIFY(r.active);
        // A code given as the number 5610 is turned into text, not refused.
        QCOMPARE(r.kad, (QStringList{"56.10", "5610"}));
        QVERIFY(r.prefectures.isEmpty());
        QVERIFY(!GemiRadar::fromRow(row(R"({"id": "r1", "name": "Ραντάρ", "active": false})")).active);
    }

    void financials()
    {
        const BusinessFinancials f = BusinessFinancials::fromJson(row(R"({
          "has_statements": true, "pending": "true", "main_kad": "56.30.10", "source": "ΓΕΜΗ",
          "years": [{"fiscal_year": 2024, "turnover": "236000.50", "employees": 4.9, "gross_profit": null},
                    {"turnover": 1}, "junk", {"fiscal_year": 2023.0, "net_profit": -1500}]})"));
        QVERIFY(f.hasStatements);
        // The text "true" is not a JSON boolean and leaves the flag off.
        QVERIFY(!f.pending);
        // Two of the four elements survive: the one without a fiscal year and the "junk" text are
        // skipped. That is why 2023, the last in the input, is found at index 1 below.
        QCOMPARE(f.years.size(), 2);
        QCOMPARE(f.years[0].turnover, 236000.5);
        // 4.9 is cut to 4, as with the branch count.
        QCOMPARE(f.years[0].employees, 4);
        QVERIFY(!f.years[0].grossProfit);
        QCOMPARE(f.years[1].fiscalYear, 2023);
        QCOMPARE(f.years[1].netProfit, -1500.0);
        // The division is the first two characters of the main code, so "56.30.10" gives "56". A
        // code of one character, or none at all, gives no division.
        QCOMPARE(f.division(), QStringLiteral("56"));
        QVERIFY(!BusinessFinancials::fromJson(row(R"({"main_kad": "5"})")).division());
        QVERIFY(!BusinessFinancials::fromJson(row("{}")).division());
    }

    // A page needs a VAT number of exactly nine digits from 0 to 9. "EL0940000" has nine
    // characters, so length alone is not enough, and the Arabic-Indic row has nine characters that
    // Unicode counts as digits, so a general digit test would wrongly let it through.
    void relatedPage_data()
    {
        QTest::addColumn<QJsonValue>("afm");
        QTest::addColumn<bool>("hasPage");
        QTest::newRow("nine digits") << QJsonValue("094000001") << true;
        QTest::newRow("eight digits") << QJsonValue("09400000") << false;
        QTest::newRow("ten digits") << QJsonValue("0940000011") << false;
        QTest::newRow("letters") << QJsonValue("EL0940000") << false;
        QTest::newRow("Arabic-Indic digits") << QJsonValue(QStringLiteral("٠٩٤٠٠٠٠٠١")) << false;
        QTest::newRow("none") << QJsonValue(QJsonValue::Null) << false;
    }

    void relatedPage()
    {
        QFETCH(QJsonValue, afm);
        QFETCH(bool, hasPage);
        const RelatedCompany c =
            RelatedCompany::fromJson(QJsonObject{{"afm", afm}, {"turnover", "95000"}, {"similarity", 66.6}});
        QCOMPARE(c.turnover, 95000.0);
        // 66.6 is cut to 66, not rounded up to 67.
        QCOMPARE(c.similarity, 66);
        QCOMPARE(c.pageUri().has_value(), hasPage);
        // Only one row has a page, so the expected query can be written out with that row's
        // number. The other rows must not dereference the empty optional.
        if (hasPage) {
            QCOMPARE(c.pageUri()->scheme(), QStringLiteral("https"));
            QCOMPARE(c.pageUri()->path(), QStringLiteral("/etaireia/"));
            QCOMPARE(c.pageUri()->query(), QStringLiteral("afm=094000001"));
        }
    }

    // Checks the average, which is worked out from two fields, and which index entries are kept.
    void industryStats()
    {
        const QJsonObject division = row(R"({"year": {"period": "2023", "enterprises": 500, "turnover_meur": 12.5},
          "indices": [{"label": "Κύκλος εργασιών", "period": "2025Q2", "value": 112.4, "yoy_pct": 3.1, "provisional": true},
                      {"label": "χωρίς τιμή", "value": null}, 5, {"label": "Απασχόληση", "period": "2025Q2", "value": 98}]})");
        const IndustryStats s = IndustryStats::fromJson(division, QStringLiteral("ΕΛΣΤΑΤ"));
        // The turnover is in millions: 12.5 × 1,000,000 / 500 enterprises = 25,000 each.
        QCOMPARE(s.averageTurnover(), 25000.0);
        // The entry with a null value and the bare 5 are dropped, so index 1 is the employment
        // entry. It has no yearly change, which stays absent and is not read as 0.
        QCOMPARE(s.indices.size(), 2);
        QVERIFY(s.indices[0].provisional);
        QVERIFY(!s.indices[1].yoyPct);
        QCOMPARE(s.source, QStringLiteral("ΕΛΣΤΑΤ"));
        // With zero enterprises there is no average instead of a division by zero. A missing count
        // gives the same answer.
        QVERIFY(!IndustryStats::fromJson(row(R"({"year": {"enterprises": 0, "turnover_meur": 1}})"), {}).averageTurnover());
        QVERIFY(!IndustryStats::fromJson(row(R"({"year": {"turnover_meur": 1}})"), {}).averageTurnover());
        QVERIFY(!IndustryStats::fromJson(row("{}"), {}).period);
    }

    // The matches are split in two by their "match" text, and elements that are no objects are
    // dropped first, which leaves 3 of 4.
    void sanctionsMatches()
    {
        const SanctionsCheck s = SanctionsCheck::fromJson(row(R"({"lists_generated_at": "2026-12-01",
          "matches": [{"name": "ALFA TRADING", "match": "exact", "list": "EU", "program": "RUSSIA"},
                      {"name": "ALFA TRADE", "match": "fuzzy"}, "junk", {"name": "ALPHA", "type": "entity"}]})"));
        QCOMPARE(s.matches.size(), 3);
        QCOMPARE(s.exact().size(), 1);
        QCOMPARE(s.exact()[0].list, QStringLiteral("EU"));
        // Whatever is not marked exact counts as similar, including the entry with no mark at all.
        // The two lists together hold all three matches, in the order received.
        QCOMPARE(s.similar().size(), 2);
        QCOMPARE(s.similar()[1].name, QStringLiteral("ALPHA"));
        QVERIFY(SanctionsCheck::fromJson(row("{}")).matches.isEmpty());
    }

    // The word "state" has two roles in this input: at the top it is the outcome of the check,
    // inside "debtor" it is one of the amounts.
    void debtor_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("state");
        // A QVariant column can express "no value": an invalid QVariant stands for an empty
        // optional and differs from QVariant(""), which is a value that happens to be empty.
        QTest::addColumn<QVariant>("total");
        QTest::addColumn<QVariant>("asOf");
        QTest::newRow("listed") << QByteArray(R"({"state": "ok", "debtor": {"total": "250000.50", "state": 200000, "efka": 50000.5}, "meta": {"as_of": "2026-06-30"}})")
                                << int(DebtorState::ok) << QVariant(250000.5) << QVariant("2026-06-30");
        // A meta object without its date gives an empty string, while no meta at all gives no
        // value.
        QTest::newRow("not listed, meta without date") << QByteArray(R"({"state": "ok", "meta": {}})")
                                                       << int(DebtorState::ok) << QVariant() << QVariant("");
        QTest::newRow("limit") << QByteArray(R"({"state": "limit"})") << int(DebtorState::limit) << QVariant() << QVariant();
        // Amounts are read whatever the state says; reaching the limit does not clear them.
        QTest::newRow("limit with amounts") << QByteArray(R"({"state": "limit", "debtor": {"total": 5}})")
                                            << int(DebtorState::limit) << QVariant(5.0) << QVariant();
        QTest::newRow("no VAT number") << QByteArray(R"({"state": "no_afm"})") << int(DebtorState::noAfm) << QVariant() << QVariant();
        // States are matched exactly, so "LIMIT" is unknown and falls back to ok, like a missing
        // state.
        QTest::newRow("unknown state") << QByteArray(R"({"state": "LIMIT"})") << int(DebtorState::ok) << QVariant() << QVariant();
        QTest::newRow("no state") << QByteArray("{}") << int(DebtorState::ok) << QVariant() << QVariant();
    }

    void debtor()
    {
        QFETCH(QByteArray, json);
        QFETCH(QVariant, total);
        QFETCH(QVariant, asOf);
        const DebtorCheck d = DebtorCheck::fromJson(row(json));
        QTEST(int(d.state), "state");
        // Turns the optional into the form used by the columns, so that absent and present values
        // go through one comparison.
        QCOMPARE(d.total ? QVariant(*d.total) : QVariant(), total);
        QCOMPARE(d.asOf ? QVariant(*d.asOf) : QVariant(), asOf);
    }

    void vies()
    {
        const ViesCheck v = ViesCheck::fromJson(row(R"({"valid": true, "name": "ALFA IKE", "checked_at": "2026-12-15T10:00:00Z"})"));
        // The answer carries no availability field: a parsed answer counts as available, and
        // withoutAfm() is the case that does not.
        QVERIFY(v.available && v.valid);
        QVERIFY(v.checkedAt && v.checkedAt->isUtc());
        // Wrong values are tolerated here without an exception: the text "true" does not make the
        // number valid, and an unreadable time is left empty.
        QVERIFY(!ViesCheck::fromJson(row(R"({"valid": "true", "checked_at": "χθες"})")).valid);
        QVERIFY(!ViesCheck::fromJson(row(R"({"valid": "true", "checked_at": "χθες"})")).checkedAt);
        QVERIFY(!ViesCheck::withoutAfm().available);
    }

    // Each count is looked up first inside "totals" and then at the top level. The contracts have
    // a different key in each place, "khmdhs" and "contracts"; the other two use the same key in
    // both.
    void publicMoneyCounts_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("contracts");
        QTest::addColumn<int>("decisions");
        QTest::addColumn<int>("espa");
        QTest::newRow("totals win") << QByteArray(R"({"totals": {"khmdhs": 12}, "contracts": 3})") << 12 << 0 << 0;
        QTest::newRow("top-level fallback") << QByteArray(R"({"contracts": 3, "diavgeia": 2, "espa": 1})") << 3 << 2 << 1;
        QTest::newRow("neither") << QByteArray("{}") << 0 << 0 << 0;
        QTest::newRow("fractions cut") << QByteArray(R"({"totals": {"diavgeia": 4.9}})") << 0 << 4 << 0;
        // An unusable total does not fail the record but counts as missing, so the top-level 3 is
        // used.
        QTest::newRow("text total falls back") << QByteArray(R"({"totals": {"khmdhs": "12"}, "contracts": 3})") << 3 << 0 << 0;
        QTest::newRow("a total past the range falls back") << QByteArray(R"({"totals": {"khmdhs": 1e300}, "contracts": 3})") << 3 << 0 << 0;
        // 3e9 is above 2,147,483,647, the largest 32-bit int, and -1e19 does not even fit 64 bits.
        // With no second source left, both become 0.
        QTest::newRow("counts past the range are none") << QByteArray(R"({"diavgeia": -1e19, "espa": 3e9})") << 0 << 0 << 0;
    }

    void publicMoneyCounts()
    {
        QFETCH(QByteArray, json);
        QJsonObject object = row(json);
        // The VAT number is required and is the same for every row, so it is added here.
        object.insert("afm", "094000001");
        const PublicMoney m = PublicMoney::fromRow(object);
        QTEST(m.contractCount, "contracts");
        QTEST(m.decisionCount, "decisions");
        QTEST(m.espaCount, "espa");
        QVERIFY(!m.pending);
    }

    void publicMoneyItems()
    {
        const PublicMoney m = PublicMoney::fromRow(row(R"({"afm": "094000001", "pending": true, "fetched_at": "x",
          "items": [{"source": "khmdhs", "ref": "24SYMV001", "item_date": "2025-11-03", "amount": 12400, "url": "https:\/\/k.test\/1"},
                    {"source": "diavgeia", "ref": "ΨΩ1Α46"}, {"source": "espa", "ref": "MIS1"}, {"source": "other", "ref": "X"}, 3]})"));
        QVERIFY(m.pending);
        // An item from an unknown source is kept in the full list, and only the bare 3 is dropped.
        // Since "other" belongs to none of the three groups, the groups add up to 3 while the list
        // holds 4.
        QCOMPARE(m.items.size(), 4);
        QVERIFY(m.items[0].isContract());
        QCOMPARE(m.contracts().size(), 1);
        QCOMPARE(m.decisions().size(), 1);
        QCOMPARE(m.espa().size(), 1);
        QCOMPARE(m.items[0].itemDate->date(), QDate(2025, 11, 3));
        QCOMPARE(euStateAidSearch().path(), QStringLiteral("/competition/transparency/public"));
        QCOMPARE(euStateAidSearch().query(), QStringLiteral("lang=el"));
        QCOMPARE(sorefsisSearch().path(), QStringLiteral("/ui/opendata/opendata.zul"));
        // Both search pages open without the external-site question.
        QVERIFY(ExternalLinks::isTrustedLink(euStateAidSearch()));
        QVERIFY(ExternalLinks::isTrustedLink(sorefsisSearch()));
    }

    void sourceLinesSwitchLanguage()
    {
        QVERIFY(gemiAttribution().startsWith(QStringLiteral("Πηγή: ΓΕΜΗ")));
        I18n::setLang(AppLang::en);
        // The texts are collected while English is active and checked only after Greek is back. A
        // failing QVERIFY2 returns from the function at once, and inside the switch it would leave
        // the application in English.
        const QStringList english{gemiAttribution(), financialsAttribution(), checksAttribution(), publicMoneyAttribution(),
                                  GemiLeadStatuses::label(GemiLeadStatus::contacted)};
        I18n::setLang(AppLang::el);
        // Looks for three Greek letters in a row. The ranges leave out accented letters, so an
        // accent interrupts a run, but "Πηγή" is still caught by its first three letters.
        for (const QString &text : english)
            QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[α-ωΑ-Ω]{3}"))), qPrintable(text));
    }
};

// Runs the tests with a QCoreApplication and no GUI. The .moc include after it is needed because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(CompanyRecordsTest)
#include "tst_company_records.moc"
