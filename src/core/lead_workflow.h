#pragma once

#include <QList>
#include <QString>

#include <optional>

/** The stage of the deal a team pursues with a business. */
enum class DealStage { lead, offer, negotiation, won, lost };
/** The outcome of a logged call. */
enum class CallOutcome { noAnswer, callback, interested, appointment, notInterested };
/** The kind of a report about wrong catalogue data. */
enum class ReportKind { closed, wrongPhone, duplicate, wrongLocation, other };

namespace DealStages {
/** The stage whose wire key equals text exactly; there is no default stage. */
[[nodiscard]] std::optional<DealStage> parse(const QString &text);
[[nodiscard]] QString key(DealStage stage);
[[nodiscard]] QString labelText(DealStage stage);
[[nodiscard]] QString label(DealStage stage);
[[nodiscard]] QList<DealStage> all();
} // namespace DealStages

namespace CallOutcomes {
/** The key a call-log row holds between dialling and saving an outcome; not an outcome. */
inline constexpr const char *kDialedKey = "dialed";
[[nodiscard]] std::optional<CallOutcome> parse(const QString &text);
[[nodiscard]] QString key(CallOutcome outcome);
[[nodiscard]] QString labelText(CallOutcome outcome);
[[nodiscard]] QString label(CallOutcome outcome);
/** The label of a stored key: an outcome's label, "Κλήση" for dialed, empty for null, else the key. */
[[nodiscard]] QString labelOf(const QString &key);
[[nodiscard]] QList<CallOutcome> all();
} // namespace CallOutcomes

namespace ReportKinds {
[[nodiscard]] std::optional<ReportKind> parse(const QString &text);
[[nodiscard]] QString key(ReportKind kind);
[[nodiscard]] QString labelText(ReportKind kind);
[[nodiscard]] QString label(ReportKind kind);
/** The kind's label, or the key itself when no kind has it. */
[[nodiscard]] QString labelOf(const QString &key);
[[nodiscard]] QList<ReportKind> all();
} // namespace ReportKinds
