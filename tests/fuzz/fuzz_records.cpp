// The record readers of the backend's JSON rows: catalogue, map, registry and company insight.
// A row that breaks a rule may throw, never crash; what reads also survives the derived views.

#include "fuzz_support.h"

#include "gemi_records.h"
#include "insight_records.h"
#include "map_records.h"
#include "models.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <exception>

namespace {

// Gives one reader its own try block, so a row that one type refuses still goes on to the readers
// after it. Only exceptions derived from std::exception are swallowed; anything else that is
// thrown leaves the function and ends the run.
template<typename Read>
void attempt(Read read)
{
    try {
        read();
    } catch (const std::exception &) {
        // A refused row is a fine answer.
    }
}

void readAll(const QJsonObject &row)
{
    // A fixed clock instead of the current time, so an input takes the same path on each run and a
    // kept one can be replayed.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1767225600);
    attempt([&] {
        // The derived views share the attempt with the read: they run only when fromRow returned a
        // Business, and the first one to throw skips those after it.
        const Business b = Business::fromRow(row, {QStringLiteral("facebook"), QStringLiteral("instagram")});
        (void)b.dialPhone();
        (void)b.isNew(now);
        (void)b.statusRow();
        (void)MapPins::of(b, now);
        (void)b.withStatusRow(row);
    });
    attempt([&] { (void)Area::fromRow(row); });
    attempt([&] { (void)BusinessCategory::fromRow(row); });
    attempt([&] { (void)TeamMember::fromRow(row); });
    attempt([&] { (void)AgendaItem::fromRow(row); });
    attempt([&] { (void)AppNotification::fromRow(row); });
    attempt([&] { (void)AlertSubscription::fromRow(row); });
    attempt([&] { (void)TeamTag::fromRow(row); });
    attempt([&] { (void)CallScript::fromRow(row); });
    attempt([&] { (void)HistoryEntry::fromRow(row); });
    attempt([&] { (void)MapPin::fromRow(row); });
    attempt([&] { (void)MapCluster::fromRow(row); });
    attempt([&] { (void)GemiActivity::fromRow(row).main(); });
    attempt([&] { (void)GemiBranch::fromRow(row); });
    attempt([&] { (void)GemiDecision::fromRow(row); });
    attempt([&] { (void)GemiStock::fromRow(row); });
    attempt([&] { (void)BusinessGemi::fromRow(row).financialStatements(); });
    attempt([&] { (void)GemiSuggestion::fromRow(row).why(); });
    attempt([&] {
        const GemiLead lead = GemiLead::fromRow(row);
        (void)lead.matchReason();
        (void)lead.place();
        (void)lead.activities();
        (void)lead.address();
    });
    attempt([&] { (void)GemiRadar::fromRow(row); });
    attempt([&] { (void)RelatedCompany::fromJson(row).pageUri(); });
    attempt([&] { (void)FinancialYear::fromJson(row); });
    attempt([&] { (void)BusinessFinancials::fromJson(row).division(); });
    attempt([&] { (void)IndustryIndex::fromJson(row); });
    attempt([&] { (void)IndustryStats::fromJson(row, QStringLiteral("source")).averageTurnover(); });
}

} // namespace

// Text that is not JSON gives a document that is neither object nor array, so it falls through to
// the return with no reader called.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::startQt();
    const QJsonDocument doc = QJsonDocument::fromJson(fuzz::bytes(data, size));
    if (doc.isObject()) {
        readAll(doc.object());
    } else if (doc.isArray()) {
        // The readers of lists, and each element as a row of its own.
        const QJsonArray rows = doc.array();
        // Separate attempts, so a list refused as Business is still tried as the other two types.
        attempt([&] { (void)RowRead::each<Business>(rows); });
        attempt([&] { (void)RowRead::each<MapPin>(rows); });
        attempt([&] { (void)RowRead::each<GemiLead>(rows); });
        // Elements that are not objects are left to the list readers above: for [1, {}] this loop
        // calls readAll once, for the {}.
        for (const QJsonValue &row : rows)
            if (row.isObject())
                readAll(row.toObject());
    }
    return 0;
}
