#include "csv_import.h"

#include "csv_guard.h"
#include "text_fold.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace CsvFields {

const QList<CsvField> &all()
{
    static const QList<CsvField> fields{CsvField::name,  CsvField::category, CsvField::area,
                                        CsvField::address, CsvField::lat,    CsvField::lng,
                                        CsvField::phone, CsvField::email,    CsvField::website};
    return fields;
}

QString key(CsvField field)
{
    switch (field) {
    case CsvField::name: return QStringLiteral("name");
    case CsvField::category: return QStringLiteral("category");
    case CsvField::area: return QStringLiteral("area");
    case CsvField::address: return QStringLiteral("address");
    case CsvField::lat: return QStringLiteral("lat");
    case CsvField::lng: return QStringLiteral("lng");
    case CsvField::phone: return QStringLiteral("phone");
    case CsvField::email: return QStringLiteral("email");
    case CsvField::website: return QStringLiteral("website");
    }
    return {};
}

QString label(CsvField field)
{
    switch (field) {
    case CsvField::name: return QStringLiteral("Όνομα");
    case CsvField::category: return QStringLiteral("Κατηγορία");
    case CsvField::area: return QStringLiteral("Περιοχή");
    case CsvField::address: return QStringLiteral("Διεύθυνση");
    case CsvField::lat: return QStringLiteral("Γεωγρ. πλάτος");
    case CsvField::lng: return QStringLiteral("Γεωγρ. μήκος");
    case CsvField::phone: return QStringLiteral("Τηλέφωνο");
    case CsvField::email: return QStringLiteral("Email");
    case CsvField::website: return QStringLiteral("Ιστοσελίδα");
    }
    return {};
}

const QStringList &aliases(CsvField field)
{
    static const std::array<QStringList, 9> table{
        QStringList{"ονομα", "επωνυμια", "επιχειρηση", "name", "title", "business"},
        QStringList{"κατηγορια", "category", "ειδος", "type"},
        QStringList{"περιοχη", "δημος", "πολη", "area", "city", "municipality", "locality"},
        QStringList{"διευθυνση", "οδος", "address", "street"},
        QStringList{"lat", "latitude", "πλατος"},
        QStringList{"lng", "lon", "long", "longitude", "μηκος"},
        QStringList{"τηλεφωνο", "τηλ", "phone", "tel", "telephone", "κινητο"},
        QStringList{"email", "e-mail", "mail"},
        QStringList{"ιστοσελιδα", "website", "site", "url", "web"},
    };
    return table[static_cast<std::size_t>(field)];
}

} // namespace CsvFields

std::optional<int> CsvMapping::column(CsvField field) const
{
    for (const auto &[f, c] : m_entries)
        if (f == field)
            return c;
    return std::nullopt;
}

void CsvMapping::set(CsvField field, int column)
{
    if (column < 0) {
        remove(field);
        return;
    }
    for (auto &entry : m_entries)
        if (entry.first == field) {
            entry.second = column;
            return;
        }
    m_entries.append({field, column});
}

void CsvMapping::remove(CsvField field)
{
    m_entries.removeIf([field](const auto &entry) { return entry.first == field; });
}

QString decodeCsvBytes(const QByteArray &bytes)
{
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    // Only the one mark above is dropped; a further U+FEFF is the parser's to skip. Stateless: a
    // sequence cut off at the end is malformed, not held back for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return decodeCp1253(body);
}

QString decodeCp1253(const QByteArray &bytes)
{
    QStringDecoder decoder("windows-1253");
    if (!decoder.isValid())
        throw std::runtime_error("no Windows-1253 decoder in this build of Qt");
    QString text = decoder.decode(bytes);
    // A single-byte code page: character i is byte i. The converter marks the code page's
    // undefined bytes (0xD2, 0xFF) as replacement characters; they keep their own number instead.
    if (text.size() == bytes.size()) {
        QChar *out = text.data();
        for (qsizetype i = 0; i < text.size(); ++i)
            if (out[i] == QChar::ReplacementCharacter)
                out[i] = QChar(char16_t(static_cast<unsigned char>(bytes[i])));
    }
    return text;
}

namespace {

constexpr std::array<QChar, 3> kSeparators{u';', u',', u'\t'};

bool isSeparatorCandidate(QChar c)
{
    return std::find(kSeparators.cbegin(), kSeparators.cend(), c) != kSeparators.cend();
}

} // namespace

QChar guessSeparator(const QString &text)
{
    // Counted in the first non-blank record outside quoted fields, so a quoted header cell such
    // as "Name, surname" does not vote. A quote opens a field only at its start, and closes it
    // only before a separator or a line end, as the reader has it, whichever separator wins.
    std::array<qsizetype, 3> counts{};
    bool blank = true;
    bool fieldStart = true;
    const qsizetype n = text.size();
    qsizetype i = (n > 0 && text[0] == QChar(0xFEFF)) ? 1 : 0;
    auto endsQuote = [&](qsizetype at) {
        return at >= n || isSeparatorCandidate(text[at]) || text[at] == u'\r' || text[at] == u'\n';
    };
    while (i < n) {
        const QChar c = text[i];
        if (fieldStart && c == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        i += 2;
                        continue;
                    }
                    if (endsQuote(i + 1)) {
                        ++i;
                        break;
                    }
                }
                ++i;
            }
            blank = false;
            fieldStart = false;
            continue;
        }
        ++i;
        if (c == u'\n' || c == u'\r') {
            if (!blank)
                break;
            counts = {};
            fieldStart = true;
            continue;
        }
        const auto candidate = std::find(kSeparators.cbegin(), kSeparators.cend(), c);
        if (candidate != kSeparators.cend()) {
            ++counts[std::size_t(candidate - kSeparators.cbegin())];
            fieldStart = true;
        } else {
            fieldStart = false;
        }
        if (!c.isSpace())
            blank = false;
    }
    // The most frequent; on a tie the earlier of ";", "," and tab.
    std::size_t best = 0;
    for (std::size_t k = 1; k < kSeparators.size(); ++k)
        if (counts[k] > counts[best])
            best = k;
    return kSeparators[best];
}

CsvTable parseCsv(const QString &text)
{
    const QChar sep = guessSeparator(text);
    const QChar *data = text.constData();
    const qsizetype n = text.size();
    qsizetype i = (n > 0 && data[0] == QChar(0xFEFF)) ? 1 : 0;

    QList<QStringList> kept;
    QStringList row;
    bool rowHasText = false;
    auto endField = [&](QString cell) {
        cell = CsvGuard::withoutGuards(cell).trimmed();
        rowHasText = rowHasText || !cell.isEmpty();
        row.append(std::move(cell));
    };
    auto endRow = [&] {
        if (rowHasText)
            kept.append(std::move(row));
        row = QStringList();
        rowHasText = false;
    };
    auto isEnd = [&](qsizetype at) {
        return at >= n || data[at] == sep || data[at] == u'\r' || data[at] == u'\n';
    };

    while (i < n) {
        // At the start of a field.
        if (data[i] == u'"') {
            QString cell;
            ++i;
            while (i < n) {
                if (data[i] == u'"') {
                    if (i + 1 < n && data[i + 1] == u'"') {
                        cell.append(u'"');
                        i += 2;
                        continue;
                    }
                    if (isEnd(i + 1)) {
                        ++i;
                        break;
                    }
                }
                cell.append(data[i]);
                ++i;
            }
            endField(std::move(cell));
        } else {
            const qsizetype start = i;
            while (!isEnd(i))
                ++i;
            endField(text.mid(start, i - start));
        }
        // After a field: a separator, a line end or the end of the text.
        if (i >= n)
            break;
        if (data[i] == sep) {
            ++i;
            if (i >= n)
                endField(QString());
            continue;
        }
        if (data[i] == u'\r' && i + 1 < n && data[i + 1] == u'\n')
            ++i;
        ++i;
        endRow();
    }
    endRow();

    CsvTable table;
    if (kept.isEmpty())
        return table;
    table.header = kept.takeFirst();
    table.rows = std::move(kept);
    return table;
}

QString normHeader(const QString &text)
{
    return foldGreek(text.toLower().trimmed());
}

CsvMapping guessMapping(const QStringList &header)
{
    CsvMapping mapping;
    QList<QString> normalised;
    normalised.reserve(header.size());
    for (const QString &cell : header)
        normalised.append(normHeader(cell));
    QList<bool> taken(header.size(), false);
    for (const CsvField field : CsvFields::all()) {
        QStringList aliases;
        for (const QString &alias : CsvFields::aliases(field))
            aliases.append(normHeader(alias));
        for (qsizetype column = 0; column < normalised.size(); ++column) {
            if (taken[column])
                continue;
            const QString &h = normalised[column];
            const bool matches = std::any_of(aliases.cbegin(), aliases.cend(),
                                             [&h](const QString &a) { return h.startsWith(a); });
            if (matches) {
                mapping.set(field, int(column));
                taken[column] = true;
                break;
            }
        }
    }
    return mapping;
}

QList<QJsonObject> buildRows(const CsvTable &table, const CsvMapping &mapping,
                             const std::optional<QString> &defaultCategory)
{
    struct Slot
    {
        QString key;
        int column;
    };
    QList<Slot> targets;
    for (const auto &[field, column] : mapping.entries())
        targets.append({CsvFields::key(field), column});
    const std::optional<int> categoryColumn = mapping.column(CsvField::category);
    const QString categoryKey = CsvFields::key(CsvField::category);

    QList<QJsonObject> records;
    records.reserve(table.rows.size());
    for (const QStringList &row : table.rows) {
        QJsonObject record;
        for (const Slot &slot : targets)
            if (slot.column < row.size() && !row[slot.column].isEmpty())
                record.insert(slot.key, row[slot.column]);
        if (defaultCategory) {
            const bool missing = !categoryColumn || *categoryColumn >= row.size() || row[*categoryColumn].isEmpty();
            if (missing)
                record.insert(categoryKey, *defaultCategory);
        }
        records.append(std::move(record));
    }
    return records;
}

CsvProblem textProblem(const QString &text)
{
    if (text.trimmed().isEmpty())
        return CsvProblem::empty;
    // Text files hold no NUL, and hardly any other control character but tab and line ends;
    // a binary file read as Windows-1253 is full of them.
    qsizetype controls = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0)
            return CsvProblem::binary;
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7F)
            ++controls;
    }
    return controls * 50 > text.size() ? CsvProblem::binary : CsvProblem::none;
}

CsvProblem tableProblem(const CsvTable &table)
{
    if (table.isEmpty())
        return CsvProblem::empty;
    if (table.header.size() > 1)
        return CsvProblem::none;
    const bool wider = std::any_of(table.rows.cbegin(), table.rows.cend(),
                                   [](const QStringList &row) { return row.size() > 1; });
    return wider ? CsvProblem::none : CsvProblem::singleColumn;
}

namespace {

QString csvCell(const QString &cell)
{
    // The reader guesses the separator, so every one it might take is quoted, not only ";".
    const bool quote = std::any_of(cell.cbegin(), cell.cend(),
                                   [](QChar c) { return isSeparatorCandidate(c) || c == u'"' || c == u'\n' || c == u'\r'; })
                       || cell.startsWith(u' ') || cell.endsWith(u' ')
                       // The reader skips a byte-order mark at the start of the text.
                       || cell.startsWith(QChar(0xFEFF));
    // The rows go back to a spreadsheet to be mended: no field of them may run as a formula
    // there, under whichever separator it guesses.
    const QString safe = CsvGuard::formulaSafe(cell);
    if (!quote)
        return safe;
    QString quoted = safe;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

QByteArray formatCsv(const QStringList &header, const QList<QStringList> &rows)
{
    QString out;
    auto line = [&out](const QStringList &cells) {
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0)
                out.append(u';');
            out.append(csvCell(cells[i]));
        }
        out.append(QStringLiteral("\r\n"));
    };
    line(header);
    for (const QStringList &row : rows)
        line(row);
    return QByteArrayLiteral("\xEF\xBB\xBF") + out.toUtf8();
}
