/*
 * Builds an xlsx workbook in a private temporary folder and returns its bytes. The column table
 * ties each sheet column to a row key and to a rule that turns the value into text. The
 * constructor creates both sheets and writes the header, addRows() appends below it across calls,
 * and finish() fills the filters sheet, closes the workbook and reads the file back. The shared
 * State keeps the next row and the workbook pointer; a null pointer means finished, and further
 * writing then throws. Library errors that are checked surface as WorkbookError.
 */
#include "excel_export.h"

#include "date_time.h"
#include "format.h"
#include "i18n.h"
#include "json_read.h"
#include "lead_status.h"
#include "lead_workflow.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cstdio>
#include <memory>
#include <utility>

namespace {

// The Greek text itself is the key handed to the translation lookup.
QString tr(const char *greek)
{
    return I18n::tr(QString::fromUtf8(greek));
}

// The text form of a value: texts as they are, numbers in their shortest form, flags as words.
std::optional<QString> valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: return JsonRead::numberText(value.toDouble());
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, undefined, arrays and objects have no text form. Returning nullopt rather than an
    // empty string lets exportCellText() tell a missing value from an empty text.
    default: return std::nullopt;
    }
}

QString failure(const QString &what, lxw_error error)
{
    return what + QStringLiteral(" (") + QString::fromUtf8(lxw_strerror(error)) + QLatin1Char(')');
}

// A thin, non-owning view of a worksheet, cheap to make for each call; the worksheet belongs to
// its workbook. Writing through it turns a library error code into an exception.
class Sheet
{
public:
    explicit Sheet(lxw_worksheet *sheet) : m_sheet(sheet) {}

    // A string cell, whatever the text looks like: the string writer never makes a formula or a
    // number of it. Longer texts than a cell holds are cut at the limit (not inside a surrogate pair).
    void text(lxw_row_t row, lxw_col_t col, QString value, lxw_format *format = nullptr)
    {
        // An empty cell is left out of the file unless it has a format, because a formatted cell
        // shows its fill even without text.
        if (value.isEmpty() && !format)
            return;
        // The last unit that fits is at index 32766. If it is the first half of a surrogate pair,
        // the text ends one unit earlier, at 32766 units.
        if (value.size() > kMaxCellLength)
            value.truncate(value.at(kMaxCellLength - 1).isHighSurrogate() ? kMaxCellLength - 1 : kMaxCellLength);
        // The format reads "_xHHHH_" in a text as an escaped character: a literal one keeps its
        // underscore as "_x005F_", or "_x0041_" in a name would come back as "A".
        static const QRegularExpression escapeLike(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
        // The plain search spares most texts the regular expression. The captured part is put back
        // after the escape, so "_x0041_" is written as "_x005F_x0041_" and reads as "_x0041_"
        // again.
        if (value.contains(QLatin1String("_x")))
            value.replace(escapeLike, QStringLiteral("_x005F_\\1"));
        const QByteArray utf8 = value.toUtf8();
        const lxw_error error = worksheet_write_string(m_sheet, row, col, utf8.constData(), format);
        if (error != LXW_NO_ERROR)
            throw WorkbookError(failure(tr("Δεν ήταν δυνατή η δημιουργία του αρχείου"), error).toStdString());
    }

    void width(lxw_col_t col, double width)
    {
        worksheet_set_column(m_sheet, col, col, width, nullptr);
    }

private:
    lxw_worksheet *m_sheet;
};

lxw_worksheet *addSheet(lxw_workbook *workbook, const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, utf8.constData());
    // The library refuses a sheet name that is already used or longer than 31 characters. The
    // names are translated, so a new translation can bring this about.
    if (!sheet)
        throw WorkbookError(tr("Δεν ήταν δυνατή η δημιουργία του αρχείου").toStdString());
    return sheet;
}

} // namespace

// The order here is the order of columns in the sheet. The constructor picks the wide columns by
// position, so inserting or moving an entry also changes which columns are wide.
QList<ExportColumn> exportColumns()
{
    using C = ExportCell;
    return {
        {tr("Επωνυμία"), QStringLiteral("name"), C::text},
        {tr("Τομέας"), QStringLiteral("section"), C::translated},
        {tr("Κατηγορία"), QStringLiteral("category"), C::translated},
        {tr("Περιοχή"), QStringLiteral("area"), C::text},
        {tr("Περιφέρεια"), QStringLiteral("region"), C::text},
        {tr("Διεύθυνση"), QStringLiteral("address"), C::text},
        {tr("Τηλέφωνο"), QStringLiteral("phone"), C::text},
        {tr("Σωστό τηλέφωνο"), QStringLiteral("corrected_phone"), C::text},
        {QStringLiteral("Email"), QStringLiteral("email"), C::text},
        {tr("Ιστοσελίδα"), QStringLiteral("website"), C::text},
        {tr("Παρουσία στο ίντερνετ"), QStringLiteral("website_status"), C::webStatus},
        {tr("Αλυσίδα"), QStringLiteral("is_chain"), C::chainMark},
        {tr("Κατάσταση"), QStringLiteral("status"), C::status},
        {tr("Επανάκληση"), QStringLiteral("callback_date"), C::date},
        {tr("Ραντεβού"), QStringLiteral("appointment_at"), C::dateTime},
        {tr("Σημείωση ραντεβού"), QStringLiteral("appointment_note"), C::text},
        {tr("Υπεύθυνος"), QStringLiteral("contact_name"), C::text},
        {tr("Ρόλος υπευθύνου"), QStringLiteral("contact_role"), C::text},
        {tr("Τηλέφωνο υπευθύνου"), QStringLiteral("contact_phone"), C::text},
        {tr("Ευκαιρία"), QStringLiteral("deal_stage"), C::dealStage},
        {tr("Αξία €"), QStringLiteral("deal_value"), C::text},
        {tr("Ετικέτες"), QStringLiteral("tags"), C::text},
        {tr("Σημειώσεις"), QStringLiteral("notes"), C::text},
        {tr("Τελευταία κλήση από"), QStringLiteral("last_called_by"), C::text},
        {tr("Τελευταία κλήση"), QStringLiteral("last_called_at"), C::dateTime},
        {tr("Γεωγρ. πλάτος"), QStringLiteral("lat"), C::text},
        {tr("Γεωγρ. μήκος"), QStringLiteral("lng"), C::text},
    };
}

// The value is first reduced to text, then the column's rule decides what a missing or unknown
// value becomes, which differs from rule to rule.
QString exportCellText(ExportCell cell, const QJsonValue &value)
{
    const std::optional<QString> text = valueText(value);
    switch (cell) {
    case ExportCell::text:
        return text.value_or(QString());
    case ExportCell::translated:
        return text ? I18n::tr(*text) : QString();
    case ExportCell::webStatus:
        return text ? WebStatuses::label(WebStatuses::parse(*text)) : QString();
    case ExportCell::chainMark:
        // Only a real JSON true is marked. False, the text "true" and the number 1 leave the cell
        // empty.
        return value.isBool() && value.toBool() ? tr("Ναι") : QString();
    case ExportCell::status:
        // A missing status is not left blank here: an empty text goes through parse() and the
        // resulting status is labelled.
        return LeadStatuses::label(LeadStatuses::parse(text.value_or(QString())));
    case ExportCell::date:
    case ExportCell::dateTime: {
        // Dates are accepted only as ISO text; anything else, or text that does not parse, gives
        // an empty cell rather than the raw value.
        if (!value.isString())
            return QString();
        const std::optional<DateTime> parsed = DateTime::parseIso(value.toString());
        if (!parsed)
            return QString();
        return cell == ExportCell::date ? formatDate(*parsed) : formatDateTime(*parsed);
    }
    case ExportCell::dealStage: {
        if (!text)
            return QString();
        const std::optional<DealStage> stage = DealStages::parse(*text);
        // A stage that is not recognised keeps its raw text, so the exported row does not lose it.
        return stage ? DealStages::label(*stage) : *text;
    }
    }
    return QString();
}

struct ExportWorkbook::State
{
    // The library writes a file (and its own scratch files) by name: both stay in a private
    // folder that goes with the workbook, so a failed or abandoned build leaves nothing behind.
    QTemporaryDir scratch;
    // Both buffers live in the state because the library is given raw pointers into them. The
    // scratch folder is declared before the other members and so is destroyed last, after the
    // destructor's body has closed the files in it.
    QByteArray path;
    QByteArray tmpdir;
    lxw_workbook *workbook = nullptr;
    lxw_worksheet *businesses = nullptr;
    lxw_worksheet *filters = nullptr;
    QList<ExportColumn> columns = exportColumns();
    // Row 0 holds the header, so data starts at row 1.
    lxw_row_t nextRow = 1;

    ~State()
    {
        if (!workbook)
            return;
        // Not finished: the rows written so far are thrown away, without packing a file no one
        // reads. Freeing leaves the sheets' row files open, so they are closed first.
        for (lxw_worksheet *sheet : {businesses, filters}) {
            // A row file exists only in constant-memory mode. Its pointer is cleared after closing
            // so that nothing can close it a second time.
            if (sheet && sheet->optimize_tmpfile) {
                std::fclose(sheet->optimize_tmpfile);
                sheet->optimize_tmpfile = nullptr;
            }
        }
        lxw_workbook_free(workbook);
    }
};

// The state is complete before anything here can throw, so an exception at a later step still runs
// its destructor, which frees the workbook and removes the folder.
ExportWorkbook::ExportWorkbook() : d(std::make_unique<State>())
{
    if (!d->scratch.isValid())
        throw WorkbookError(tr("Δεν ήταν δυνατή η δημιουργία του αρχείου").toStdString());
    // The library takes narrow file names, hence the conversion to the platform's file name
    // encoding.
    d->path = QFile::encodeName(d->scratch.filePath(QStringLiteral("export.xlsx")));
    d->tmpdir = QFile::encodeName(QDir::toNativeSeparators(d->scratch.path()));

    lxw_workbook_options options{};
    // Rows go out to the scratch file as they are written, so 50,000 rows need little memory.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = d->tmpdir.data();
    options.use_zip64 = LXW_FALSE;
    d->workbook = workbook_new_opt(d->path.constData(), &options);
    if (!d->workbook)
        throw WorkbookError(tr("Δεν ήταν δυνατή η δημιουργία του αρχείου").toStdString());

    d->businesses = addSheet(d->workbook, tr("Επιχειρήσεις"));
    d->filters = addSheet(d->workbook, tr("Φίλτρα"));

    // The format belongs to the workbook and is freed with it. The solid pattern makes the
    // background colour fill the cell behind the white text.
    lxw_format *header = workbook_add_format(d->workbook);
    format_set_bold(header);
    format_set_font_color(header, 0xFFFFFF);
    format_set_pattern(header, LXW_PATTERN_SOLID);
    format_set_bg_color(header, 0x1B1E2E);

    Sheet sheet(d->businesses);
    // Widths first: in the library's constant-memory mode the columns are fixed before any row.
    for (lxw_col_t col = 0; col < lxw_col_t(d->columns.size()); ++col)
        sheet.width(col, col == 0 || col == 5 || col == 19 ? 34 : 18);
    for (lxw_col_t col = 0; col < lxw_col_t(d->columns.size()); ++col)
        sheet.text(0, col, d->columns.at(col).header, header);
}

ExportWorkbook::~ExportWorkbook() = default;

void ExportWorkbook::addRows(const QList<QJsonObject> &rows)
{
    if (!d->workbook)
        throw WorkbookError(tr("Δεν ήταν δυνατή η δημιουργία του αρχείου").toStdString());
    Sheet sheet(d->businesses);
    for (const QJsonObject &values : rows) {
        for (lxw_col_t col = 0; col < lxw_col_t(d->columns.size()); ++col) {
            const ExportColumn &column = d->columns.at(col);
            // A key missing from the row yields an undefined value, which exportCellText()
            // handles. Rows must be written in ascending order, since in constant-memory mode an
            // earlier row has already gone to disk.
            sheet.text(d->nextRow, col, exportCellText(column.cell, values.value(column.key)));
        }
        ++d->nextRow;
    }
}

qsizetype ExportWorkbook::rowCount() const
{
    // Takes off the header: after three rows nextRow is 4 and the count is 3.
    return qsizetype(d->nextRow) - 1;
}

// Order matters: the summary needs the final row count, and both sheets must be complete before
// closing, which writes the file.
QByteArray ExportWorkbook::finish(const QString &description, const QDateTime &madeAt)
{
    if (!d->workbook)
        throw WorkbookError(tr("Δεν ήταν δυνατή η δημιουργία του αρχείου").toStdString());
    Sheet about(d->filters);
    about.text(0, 0, tr("Εξαγωγή Brontavela"));
    about.text(0, 1, formatDateTime(DateTime(madeAt)));
    about.text(1, 0, tr("Γραμμές"));
    about.text(1, 1, QString::number(rowCount()));
    about.text(2, 0, tr("Φίλτρα"));
    about.text(2, 1, description);

    worksheet_activate(d->businesses);
    // Closing frees the workbook, whether it wrote the file or not.
    const lxw_error closed = workbook_close(std::exchange(d->workbook, nullptr));
    if (closed != LXW_NO_ERROR)
        throw WorkbookError(failure(tr("Δεν ήταν δυνατή η δημιουργία του αρχείου"), closed).toStdString());

    QFile file(QFile::decodeName(d->path));
    if (!file.open(QIODevice::ReadOnly))
        throw WorkbookError(tr("Δεν ήταν δυνατή η δημιουργία του αρχείου").toStdString());
    // The bytes are read into memory here because the file disappears with the scratch folder.
    return file.readAll();
}

QByteArray buildWorkbook(const QList<QJsonObject> &rows, const QString &description, const QDateTime &madeAt)
{
    // The workbook is local, so its folder is removed on return as well as when a step throws.
    ExportWorkbook workbook;
    workbook.addRows(rows);
    return workbook.finish(description, madeAt);
}

QString exportBaseName(const QDateTime &now)
{
    // The conversion to local time can change the day: 22:30 UTC is already the next date at
    // UTC+3.
    return QStringLiteral("Brontavela ") + now.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}
