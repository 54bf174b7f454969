#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

/** A parsed CSV file: the first kept row is the header; rows may differ in length. */
struct CsvTable
{
    QStringList header;
    QList<QStringList> rows;

    [[nodiscard]] bool isEmpty() const { return header.isEmpty() && rows.isEmpty(); }
    friend bool operator==(const CsvTable &, const CsvTable &) = default;
};

/** The importable catalogue fields, in the order every loop over them follows. */
enum class CsvField { name, category, area, address, lat, lng, phone, email, website };

namespace CsvFields {
[[nodiscard]] const QList<CsvField> &all();
/** The key of the field in a row record. */
[[nodiscard]] QString key(CsvField field);
/** The Greek caption (pass it through I18n::tr). */
[[nodiscard]] QString label(CsvField field);
/** Header words that name the field, lower case without accents. */
[[nodiscard]] const QStringList &aliases(CsvField field);
} // namespace CsvFields

/** Field → column index of the header; keeps the order in which fields were mapped. */
class CsvMapping
{
public:
    [[nodiscard]] std::optional<int> column(CsvField field) const;
    [[nodiscard]] bool has(CsvField field) const { return column(field).has_value(); }
    /** Maps the field to the column (replacing an earlier column, in its place); a negative column unmaps it. */
    void set(CsvField field, int column);
    void remove(CsvField field);
    [[nodiscard]] const QList<std::pair<CsvField, int>> &entries() const { return m_entries; }
    [[nodiscard]] bool isEmpty() const { return m_entries.isEmpty(); }
    friend bool operator==(const CsvMapping &, const CsvMapping &) = default;

private:
    QList<std::pair<CsvField, int>> m_entries;
};

/** Strict UTF-8 (a leading byte-order mark dropped), else Windows-1253. Never fails on content. */
[[nodiscard]] QString decodeCsvBytes(const QByteArray &bytes);
/** Each byte as its Windows-1253 character; the code page's undefined bytes keep their number. */
[[nodiscard]] QString decodeCp1253(const QByteArray &bytes);
/** The separator guess from the first non-blank line: the most frequent of ";", "," and tab, ";" first on ties. */
[[nodiscard]] QChar guessSeparator(const QString &text);
/** Quoted CSV with the guessed separator; cells trimmed, blank rows dropped, first row the header. */
[[nodiscard]] CsvTable parseCsv(const QString &text);
/** The comparison form of a header cell or an alias: lower case, trimmed, Greek accents and final sigma folded. */
[[nodiscard]] QString normHeader(const QString &text);
/** Each field in order takes the first free column whose header equals or starts with one of its aliases. */
[[nodiscard]] CsvMapping guessMapping(const QStringList &header);
/** One record per data row: mapped non-empty cells, plus the default category where the row has none. */
[[nodiscard]] QList<QJsonObject> buildRows(const CsvTable &table, const CsvMapping &mapping,
                                           const std::optional<QString> &defaultCategory = std::nullopt);

/**
 * Why the decoded text is not a CSV file worth mapping, before any mapping is shown: nothing but
 * blanks, binary content (a NUL or a run of control characters), or one column only (no separator
 * found). The first two come from the text, the last from the parsed table.
 */
enum class CsvProblem { none, empty, binary, singleColumn };
[[nodiscard]] CsvProblem textProblem(const QString &text);
[[nodiscard]] CsvProblem tableProblem(const CsvTable &table);

/** A CSV file with ";" between cells, CRLF line ends and a byte-order mark, quoting cells as needed. */
[[nodiscard]] QByteArray formatCsv(const QStringList &header, const QList<QStringList> &rows);
