#include "import_page_model.h"

#include "auth_services.h"
#include "backend_errors.h"
#include "i18n.h"
#include "lead_repository.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <exception>

namespace {

QString str(int value) { return QString::number(value); }

} // namespace

ImportPageModel::ImportPageModel(QObject *parent) : QObject(parent) {}

ImportPageModel::BatchSender ImportPageModel::sender() const
{
    if (m_sender)
        return m_sender;
    BackendClient *client = m_client ? m_client : AuthServices::client();
    return [client](QJsonArray rows) -> QCoro::Task<QJsonObject> {
        if (!client)
            throw std::runtime_error("no backend connection");
        co_return co_await LeadRepository(client).importCsv(std::move(rows));
    };
}

void ImportPageModel::start() { loadCategories(); }

QCoro::Task<void> ImportPageModel::loadCategories()
{
    BackendClient *client = m_client ? m_client : AuthServices::client();
    if (!client)
        co_return;
    QPointer<ImportPageModel> self(this);
    try {
        QList<BusinessCategory> categories = co_await LeadRepository(client).categories();
        if (!self)
            co_return;
        m_categories = std::move(categories);
        emit stateChanged();
    } catch (...) {
        // Without the list the default category offers "none" only.
    }
}

void ImportPageModel::readFile(const QUrl &url)
{
    if (m_busy)
        return;
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_errorText = I18n::trf(QStringLiteral("Δεν διαβάστηκε το αρχείο: {0}"), {file.errorString()});
        emit stateChanged();
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_errorText = I18n::trf(QStringLiteral("Δεν διαβάστηκε το αρχείο: {0}"), {file.errorString()});
        emit stateChanged();
        return;
    }
    loadBytes(QFileInfo(path).fileName(), bytes);
}

void ImportPageModel::loadBytes(const QString &fileName, const QByteArray &bytes)
{
    if (m_busy)
        return;
    QString text;
    try {
        text = decodeCsvBytes(bytes);
    } catch (const std::exception &error) {
        m_errorText = I18n::trf(QStringLiteral("Δεν διαβάστηκε το αρχείο: {0}"), {QString::fromUtf8(error.what())});
        emit stateChanged();
        return;
    }
    // An empty or binary file is not taken: the page keeps what it had and says why.
    switch (textProblem(text)) {
    case CsvProblem::empty:
        m_errorText = I18n::trf(QStringLiteral("Δεν διαβάστηκε το αρχείο: {0}"), {I18n::tr(QStringLiteral("το αρχείο είναι κενό."))});
        emit stateChanged();
        return;
    case CsvProblem::binary:
        m_errorText = I18n::trf(QStringLiteral("Δεν διαβάστηκε το αρχείο: {0}"),
                                {I18n::tr(QStringLiteral("δεν είναι αρχείο κειμένου CSV."))});
        emit stateChanged();
        return;
    default: break;
    }
    CsvTable table = parseCsv(text);
    m_fileName = fileName;
    m_mapping = guessMapping(table.header);
    m_singleColumn = tableProblem(table) == CsvProblem::singleColumn;
    m_report.reset();
    m_progress = 0;
    if (m_singleColumn)
        m_errorText = I18n::tr(QStringLiteral("Βρέθηκε μία μόνο στήλη: οι στήλες του αρχείου πρέπει να χωρίζονται με «;», «,» ή tab."));
    else if (table.rows.isEmpty())
        m_errorText = I18n::tr(QStringLiteral("Το αρχείο δεν έχει γραμμές δεδομένων."));
    else
        m_errorText.clear();
    m_table = std::move(table);
    emit stateChanged();
}

void ImportPageModel::setColumn(int field, int column)
{
    if (field < 0 || field >= CsvFields::all().size())
        return;
    const CsvField f = CsvFields::all()[field];
    if (!m_table || column < 0 || column >= m_table->header.size())
        m_mapping.remove(f);
    else
        m_mapping.set(f, column);
    emit stateChanged();
}

void ImportPageModel::setDefaultCategory(const QString &name)
{
    const std::optional<QString> value = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    if (value == m_defaultCategory)
        return;
    m_defaultCategory = value;
    emit stateChanged();
}

QVariantList ImportPageModel::fields() const
{
    QVariantList list;
    for (int i = 0; i < CsvFields::all().size(); ++i) {
        const CsvField field = CsvFields::all()[i];
        list.append(QVariantMap{{QStringLiteral("field"), i},
                                {QStringLiteral("label"), CsvFields::label(field)},
                                {QStringLiteral("required"), field == CsvField::name},
                                {QStringLiteral("column"), m_mapping.column(field).value_or(-1)}});
    }
    return list;
}

QVariantList ImportPageModel::categoryChoices() const
{
    QVariantList list;
    for (const BusinessCategory &category : m_categories)
        list.append(QVariantMap{{QStringLiteral("name"), category.name}, {QStringLiteral("section"), category.section}});
    return list;
}

QStringList ImportPageModel::previewLabels() const
{
    QStringList labels;
    for (const CsvField field : CsvFields::all())
        if (m_mapping.has(field))
            labels.append(CsvFields::label(field));
    return labels;
}

QVariantList ImportPageModel::previewRows() const
{
    if (!m_table)
        return {};
    CsvTable head;
    head.header = m_table->header;
    head.rows = m_table->rows.mid(0, kPreviewRows);
    QVariantList lines;
    for (const QJsonObject &record : buildRows(head, m_mapping, m_defaultCategory)) {
        QStringList cells;
        for (const CsvField field : CsvFields::all())
            if (m_mapping.has(field))
                cells.append(record.value(CsvFields::key(field)).toString());
        lines.append(cells);
    }
    return lines;
}

bool ImportPageModel::canImport() const
{
    if (m_busy || !m_table || m_table->rows.isEmpty() || m_singleColumn)
        return false;
    return m_mapping.has(CsvField::name) && (m_mapping.has(CsvField::category) || m_defaultCategory)
           && (m_mapping.has(CsvField::area) || (m_mapping.has(CsvField::lat) && m_mapping.has(CsvField::lng)));
}

void ImportPageModel::startImport() { importAll(); }

QCoro::Task<void> ImportPageModel::importAll()
{
    if (!canImport())
        co_return;
    QPointer<ImportPageModel> self(this);
    m_importedTable = *m_table;
    const QList<QJsonObject> records = buildRows(m_importedTable, m_mapping, m_defaultCategory);
    const BatchSender send = sender();
    const int batchSize = m_batchSize;
    m_busy = true;
    m_progress = 0;
    m_report.reset();
    m_errorText.clear();
    emit stateChanged();

    // The report lives in the coroutine: leaving the page stops the redraws, not the batches.
    ImportReport report;
    report.total = int(records.size());
    for (int offset = 0; offset < report.total; offset += batchSize) {
        const int size = std::min(batchSize, report.total - offset);
        QJsonArray batch;
        for (int i = offset; i < offset + size; ++i)
            batch.append(records[i]);
        try {
            const QJsonObject answer = co_await send(std::move(batch));
            report.addAnswer(answer, offset, size);
        } catch (const DatabaseError &error) {
            report.stopAt(ImportReport::Stop::refused, offset, size, error.message());
        } catch (const std::exception &error) {
            report.stopAt(ImportReport::Stop::unknown, offset, size,
                          I18n::trf(QStringLiteral("Η εισαγωγή απέτυχε: {0}"), {QString::fromUtf8(error.what())}));
        }
        if (self) {
            m_progress = double(offset + size) / report.total;
            if (report.stop == ImportReport::Stop::none)
                emit stateChanged();
        }
        if (report.stop != ImportReport::Stop::none)
            break;
    }
    if (!self)
        co_return;
    m_errorText = report.failure;
    m_report = std::move(report);
    m_busy = false;
    emit stateChanged();
}

QString ImportPageModel::totalsText() const
{
    if (!m_report)
        return {};
    // The refused rows are listed under "skipped rows": the total counts them with the rows the
    // backend left out itself, so the card and the list below it agree.
    const int skipped = m_report->skipped + int(m_report->refused.size());
    return I18n::trf(QStringLiteral("Νέες: {0} · Ενημερώθηκαν: {1} · Υπήρχαν ήδη (χωρίς αλλαγή): {2} · Παραλείφθηκαν: {3}"),
                     {str(m_report->inserted), str(m_report->updated), str(m_report->unchanged), str(skipped)});
}

QString ImportPageModel::coverageText() const
{
    if (!m_report || m_report->complete())
        return {};
    const ImportReport &r = *m_report;
    QStringList parts;
    parts.append(r.answered > 0
                     ? I18n::trf(QStringLiteral("Τα παραπάνω αφορούν τις γραμμές 1–{0} από {1}."), {str(r.answered), str(r.total)})
                     : I18n::trf(QStringLiteral("Καμία από τις {0} γραμμές δεν εισήχθη."), {str(r.total)}));
    if (r.stop == ImportReport::Stop::refused) {
        parts.append(I18n::trf(QStringLiteral("Οι γραμμές {0}–{1} δεν εισήχθησαν."), {str(r.answered + 1), str(r.total)}));
    } else {
        parts.append(I18n::trf(QStringLiteral("Για τις γραμμές {0}–{1} δεν ήρθε απάντηση: ίσως αποθηκεύτηκαν."),
                               {str(r.answered + 1), str(r.failedBatchEnd)}));
        if (r.failedBatchEnd < r.total)
            parts.append(I18n::trf(QStringLiteral("Οι γραμμές {0}–{1} δεν στάλθηκαν."), {str(r.failedBatchEnd + 1), str(r.total)}));
    }
    return parts.join(u' ');
}

QStringList ImportPageModel::refusedLines() const
{
    QStringList lines;
    if (!m_report)
        return lines;
    for (const ImportRefusal &refusal : m_report->refused.mid(0, kListedRefusals))
        lines.append(I18n::trf(QStringLiteral("Γραμμή {0}: {1}"), {str(refusal.row), refusal.reason}));
    return lines;
}

QString ImportPageModel::moreRefusedText() const
{
    if (!m_report || m_report->refused.size() <= kListedRefusals)
        return {};
    return I18n::trf(QStringLiteral("… και άλλες {0}"), {str(int(m_report->refused.size()) - kListedRefusals)});
}

int ImportPageModel::unimportedCount() const { return m_report ? int(m_report->unimportedRecords().size()) : 0; }

QByteArray ImportPageModel::unimportedCsv() const
{
    if (!m_report)
        return {};
    const ImportReport &r = *m_report;
    QHash<int, QString> reasons;
    for (const ImportRefusal &refusal : r.refused)
        reasons.insert(refusal.row - 1, refusal.reason);
    const QString notStored = r.stop == ImportReport::Stop::refused
                                  ? I18n::tr(QStringLiteral("Η παρτίδα απορρίφθηκε"))
                                  : I18n::tr(QStringLiteral("Χωρίς απάντηση: ίσως αποθηκεύτηκε"));
    const QString notSent = I18n::tr(QStringLiteral("Δεν στάλθηκε"));

    const QList<int> indexes = r.unimportedRecords();
    qsizetype width = m_importedTable.header.size();
    for (const int index : indexes)
        width = std::max(width, m_importedTable.rows.value(index).size());
    QStringList header = m_importedTable.header;
    while (header.size() < width)
        header.append(QString());
    header.append(I18n::tr(QStringLiteral("Αιτία")));
    QList<QStringList> rows;
    for (const int index : indexes) {
        QStringList cells = m_importedTable.rows.value(index);
        while (cells.size() < width)
            cells.append(QString());
        if (reasons.contains(index))
            cells.append(reasons.value(index));
        else
            cells.append(index < r.failedBatchEnd ? notStored : notSent);
        rows.append(cells);
    }
    return formatCsv(header, rows);
}

QString ImportPageModel::unimportedBaseName() const
{
    const QString base = QFileInfo(m_fileName).completeBaseName();
    return I18n::trf(QStringLiteral("{0} - δεν εισήχθησαν"), {base.isEmpty() ? QStringLiteral("csv") : base});
}
