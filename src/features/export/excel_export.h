#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <stdexcept>

/** How a column turns a row's value into its cell text. */
enum class ExportCell { text, translated, webStatus, chainMark, status, date, dateTime, dealStage };

/** One column of the businesses sheet: its header (in the interface language), row key and cell. */
struct ExportColumn
{
    QString header;
    QString key;
    ExportCell cell = ExportCell::text;
};

/** The 27 columns of the businesses sheet, in order, headed in the current interface language. */
[[nodiscard]] QList<ExportColumn> exportColumns();

/** The cell text of a value; an undefined or null value counts as no value. */
[[nodiscard]] QString exportCellText(ExportCell cell, const QJsonValue &value);

/** Building or encoding the workbook failed; the message says why, in the interface language. */
class WorkbookError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/**
 * The export's workbook written a page of rows at a time: each row goes out to a scratch file as it
 * is added, so one page can be written (on any one thread at a time) while the next is read.
 * finish() makes the file; until then, and when building fails, nothing is left on disk. The
 * headers are in the interface language of the moment the workbook is made.
 */
class ExportWorkbook
{
public:
    /** Throws WorkbookError. */
    ExportWorkbook();
    ~ExportWorkbook();
    ExportWorkbook(const ExportWorkbook &) = delete;
    ExportWorkbook &operator=(const ExportWorkbook &) = delete;

    /** The next rows of the businesses sheet, in order. Throws WorkbookError. */
    void addRows(const QList<QJsonObject> &rows);
    [[nodiscard]] qsizetype rowCount() const;
    /** Writes the filters sheet, closes the workbook and gives the file's bytes; only once.
     *  Throws WorkbookError. */
    [[nodiscard]] QByteArray finish(const QString &description, const QDateTime &madeAt);

private:
    struct State;
    std::unique_ptr<State> d;
};

/**
 * The xlsx file of the export: the businesses sheet (a styled header row, then one row of text cells
 * per export row, in order) and the filters sheet (when it was made, the row count and the filters'
 * description). Every cell is written as a string, never as a formula or number. Throws
 * WorkbookError; nothing is left on disk either way.
 */
[[nodiscard]] QByteArray buildWorkbook(const QList<QJsonObject> &rows, const QString &description,
                                       const QDateTime &madeAt);

/** "Brontavela " and the local date of now as yyyy-MM-dd. */
[[nodiscard]] QString exportBaseName(const QDateTime &now);

inline constexpr const char *kXlsxMimeType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
/** Excel's own limit of characters in a cell. */
inline constexpr int kMaxCellLength = 32767;
