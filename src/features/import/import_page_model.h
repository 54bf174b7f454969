#pragma once

#include "csv_import.h"
#include "import_report.h"
#include "models.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

class BackendClient;

/**
 * The CSV import page's state: the picked file's table, the column mapping with its preview, the
 * default category, and the import in batches with its report. The report keeps what the answered
 * batches did when a later one fails, and the rows that were not imported can be saved as a CSV
 * file to correct and import again.
 */
class ImportPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool hasFile READ hasFile NOTIFY stateChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY stateChanged)
    Q_PROPERTY(int dataRowCount READ dataRowCount NOTIFY stateChanged)
    /** The header cells as they stand; empty without a file or with an empty one. */
    Q_PROPERTY(QStringList headerCells READ headerCells NOTIFY stateChanged)
    /** One entry per field in order: field (number), label (Greek), required, column (-1: none). */
    Q_PROPERTY(QVariantList fields READ fields NOTIFY stateChanged)
    /** The categories for the default: name and section (untranslated). */
    Q_PROPERTY(QVariantList categoryChoices READ categoryChoices NOTIFY stateChanged)
    /** The default category's name; empty for none. */
    Q_PROPERTY(QString defaultCategory READ defaultCategoryName WRITE setDefaultCategory NOTIFY stateChanged)
    /** Greek labels of the mapped fields in field order: the preview's columns. */
    Q_PROPERTY(QStringList previewLabels READ previewLabels NOTIFY stateChanged)
    /** Up to five lines, each a list of cell texts under previewLabels. */
    Q_PROPERTY(QVariantList previewRows READ previewRows NOTIFY stateChanged)
    Q_PROPERTY(bool canImport READ canImport NOTIFY stateChanged)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY stateChanged)
    Q_PROPERTY(QString totalsText READ totalsText NOTIFY stateChanged)
    /** Which rows the report covers and where an import stopped; empty for a complete import. */
    Q_PROPERTY(QString coverageText READ coverageText NOTIFY stateChanged)
    Q_PROPERTY(QStringList refusedLines READ refusedLines NOTIFY stateChanged)
    Q_PROPERTY(QString moreRefusedText READ moreRefusedText NOTIFY stateChanged)
    Q_PROPERTY(int unimportedCount READ unimportedCount NOTIFY stateChanged)
public:
    // Rows per call. The backend takes up to 500, but a call must end within the database's
    // statement time-out (8 s on the hosted service); bench/csv_import measured about 16 ms a row
    // on a loaded machine, so 500 rows could overrun it and the whole batch would fail.
    static constexpr int kBatchSize = 100;
    static constexpr int kPreviewRows = 5;
    static constexpr int kListedRefusals = 200;

    /** Sends one batch of row records; by default the backend's import procedure. */
    using BatchSender = std::function<QCoro::Task<QJsonObject>(QJsonArray)>;

    explicit ImportPageModel(QObject *parent = nullptr);

    /** The backend client (by default the application's); set before start(). */
    void setClient(BackendClient *client) { m_client = client; }
    void setSender(BatchSender sender) { m_sender = std::move(sender); }
    void setBatchSize(int size) { m_batchSize = size > 0 ? size : kBatchSize; }

    /** Loads the categories once; a failure leaves the list empty. */
    Q_INVOKABLE void start();
    [[nodiscard]] QCoro::Task<void> loadCategories();
    /** Reads the chosen file; a failure keeps the previous file. */
    Q_INVOKABLE void readFile(const QUrl &url);
    /** Takes a file's content as if it were read from a file of that name. */
    void loadBytes(const QString &fileName, const QByteArray &bytes);
    /** Maps the field (its number) to the column; -1 unmaps it. */
    Q_INVOKABLE void setColumn(int field, int column);
    void setDefaultCategory(const QString &name);
    Q_INVOKABLE void startImport();
    [[nodiscard]] QCoro::Task<void> importAll();
    /** The rows that were not imported, with the original header and a reason column. */
    Q_INVOKABLE QByteArray unimportedCsv() const;
    /** A name for that file, from the picked file's name. */
    Q_INVOKABLE QString unimportedBaseName() const;

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] double progress() const { return m_progress; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] bool hasFile() const { return m_table.has_value(); }
    [[nodiscard]] QString fileName() const { return m_fileName; }
    [[nodiscard]] int dataRowCount() const { return m_table ? int(m_table->rows.size()) : 0; }
    [[nodiscard]] QStringList headerCells() const { return m_table ? m_table->header : QStringList(); }
    [[nodiscard]] QVariantList fields() const;
    [[nodiscard]] QVariantList categoryChoices() const;
    [[nodiscard]] QString defaultCategoryName() const { return m_defaultCategory.value_or(QString()); }
    [[nodiscard]] QStringList previewLabels() const;
    [[nodiscard]] QVariantList previewRows() const;
    [[nodiscard]] bool canImport() const;
    [[nodiscard]] bool hasResult() const { return m_report.has_value(); }
    [[nodiscard]] QString totalsText() const;
    [[nodiscard]] QString coverageText() const;
    [[nodiscard]] QStringList refusedLines() const;
    [[nodiscard]] QString moreRefusedText() const;
    [[nodiscard]] int unimportedCount() const;

    [[nodiscard]] const CsvMapping &mapping() const { return m_mapping; }
    [[nodiscard]] const std::optional<ImportReport> &report() const { return m_report; }

signals:
    void stateChanged();

private:
    [[nodiscard]] BatchSender sender() const;

    BackendClient *m_client = nullptr;
    BatchSender m_sender;
    int m_batchSize = kBatchSize;
    QList<BusinessCategory> m_categories;
    QString m_fileName;
    std::optional<CsvTable> m_table;
    bool m_singleColumn = false;
    CsvMapping m_mapping;
    std::optional<QString> m_defaultCategory;
    bool m_busy = false;
    double m_progress = 0;
    std::optional<ImportReport> m_report;
    CsvTable m_importedTable; // the table as it was when the last import started
    QString m_errorText;
};
