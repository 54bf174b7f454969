#include "browse_export.h"

#include "backend_errors.h"
#include "browse_controller.h"
#include "clock.h"
#include "connection.h"
#include "excel_export.h"
#include "file_saver.h"
#include "format.h"
#include "freed_memory.h"
#include "i18n.h"

#include <QFuture>
#include <QThreadPool>

#include <QCoroFuture>

#include <atomic>
#include <memory>

namespace {

// Thrown from the progress report of a run that was cancelled: it ends the reading of pages.
struct ExportCancelled
{
};

QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError &) {
        return connectionMessage(failure);
    } catch (const std::runtime_error &e) {
        // The workbook and the save step say in the interface language what went wrong.
        return QString::fromUtf8(e.what());
    } catch (...) {
        return connectionMessage(failure);
    }
}

} // namespace

QCoro::Task<std::optional<QString>> saveAndOpenXlsx(FileSaver &saver, QString baseName, QByteArray bytes)
{
    return saver.saveOrShareFile(std::move(bytes), QStringLiteral("xlsx"), std::move(baseName),
                                 QString::fromLatin1(kXlsxMimeType), QStringLiteral("Excel"));
}

QCoro::Task<ExportFile> writeExportFile(const BrowseController &controller, std::function<void(int)> onProgress)
{
    // What the rows are described by is read now, with the filters the pages are read with.
    const QString description = controller.describeFilters();
    const auto workbook = std::make_shared<ExportWorkbook>();
    // Set when the reading ends early: pages still queued are then not written.
    const auto abandoned = std::make_shared<std::atomic_bool>(false);
    // The pages are written one after another, each once the one before is: a chain of
    // continuations on the worker pool.
    QFuture<void> written = QtFuture::makeReadyFuture();
    const LeadRepository::ExportPage onPage = [&](const QList<QJsonObject> &page, int rowsSoFar) {
        // A page that could not be written ends the reading (waitForFinished throws its failure).
        if (written.isFinished())
            written.waitForFinished();
        written = written.then(QThreadPool::globalInstance(), [workbook, abandoned, page] {
            if (!*abandoned)
                workbook->addRows(page);
        });
        if (onProgress)
            onProgress(rowsSoFar);
    };
    int rows = 0;
    try {
        QCoro::Task<int> reading = controller.exportPages(onPage);
        rows = co_await std::move(reading);
    } catch (...) {
        *abandoned = true;
        throw;
    }
    const QDateTime madeAt = Clock::instance().now();
    QFuture<QByteArray> closing = written.then(QThreadPool::globalInstance(), [workbook, description, madeAt] {
        return workbook->finish(description, madeAt);
    });
    QByteArray bytes = co_await closing;
    co_return ExportFile{std::move(bytes), qsizetype(rows)};
}

BrowseExport::BrowseExport(QObject *parent) : QObject(parent) {}

BrowseExport::~BrowseExport() = default;

QObject *BrowseExport::controllerObject() const
{
    return m_controller.data();
}

void BrowseExport::setController(QObject *controller)
{
    setController(qobject_cast<BrowseController *>(controller));
}

void BrowseExport::setController(BrowseController *controller)
{
    if (controller == m_controller)
        return;
    m_controller = controller;
    emit controllerChanged();
}

void BrowseExport::setSaver(FileSaver *saver)
{
    if (saver == m_saver)
        return;
    m_saver = saver;
    emit saverChanged();
}

QString BrowseExport::progressText() const
{
    return I18n::trf(QStringLiteral("Φόρτωση… {0} γραμμές"), {formatCount(m_rows)});
}

QString BrowseExport::confirmationText() const
{
    return confirmationText(m_controller ? m_controller->total().value_or(0) : 0);
}

QString BrowseExport::confirmationText(qint64 n)
{
    if (n <= kMaxRows)
        return I18n::trf(QStringLiteral("Θα εξαχθούν {0} επιχειρήσεις με τα τρέχοντα φίλτρα, μαζί με κατάσταση, "
                                        "σημειώσεις, επανακλήσεις, ραντεβού και υπεύθυνο επικοινωνίας."),
                         {formatCount(n)});
    return I18n::trf(QStringLiteral("Τα φίλτρα δίνουν {0} επιχειρήσεις. Θα εξαχθούν οι πρώτες 50.000· για όλες, "
                                    "στένεψε τα φίλτρα (π.χ. περιοχή ή κατηγορία)."),
                     {formatCount(n)});
}

void BrowseExport::setPhase(Phase phase)
{
    m_phase = phase;
    emit progressChanged();
}

void BrowseExport::start()
{
    if (busy())
        return;
    [](QPointer<BrowseExport> self) -> QCoro::Task<void> {
        const QString message = co_await self->run();
        if (self && !message.isEmpty())
            emit self->finished(message);
    }(QPointer<BrowseExport>(this));
}

void BrowseExport::cancel()
{
    if (!busy())
        return;
    ++m_generation;
    m_rows = 0;
    setPhase(Phase::idle);
    emit finished(I18n::tr(QStringLiteral("Η εξαγωγή ακυρώθηκε")));
}

QCoro::Task<QString> BrowseExport::run()
{
    QPointer<BrowseExport> self(this);
    const quint64 generation = ++m_generation;
    // An empty message: this run was cancelled or its page went away, and says nothing more.
    const auto current = [&] { return self && generation == self->m_generation; };
    m_rows = 0;
    setPhase(Phase::loading);
    QString message;
    try {
        if (!m_controller)
            throw std::runtime_error(I18n::tr(connectionFailureText(ConnectionFailure::unknown)).toStdString());
        QPointer<BrowseController> controller = m_controller;
        // Tasks are made in statements of their own and awaited by name: g++ 12 destroys a closure
        // temporary of a co_await expression twice.
        const std::function<void(int)> progress = [self, generation](int count) {
            if (!self || generation != self->m_generation)
                throw ExportCancelled{};
            self->m_rows = count;
            emit self->progressChanged();
        };
        QCoro::Task<ExportFile> writing = writeExportFile(*controller, progress);
        ExportFile file = co_await std::move(writing);
        if (!current())
            co_return QString();
        const qsizetype count = file.rows;
        setPhase(Phase::saving);
        if (!m_saver)
            throw std::runtime_error(I18n::tr(QStringLiteral("Δεν ήταν δυνατή η δημιουργία του αρχείου")).toStdString());
        QCoro::Task<std::optional<QString>> saving = saveAndOpenXlsx(*m_saver, exportBaseName(Clock::instance().now()),
                                                                     std::move(file.bytes));
        const std::optional<QString> path = co_await std::move(saving);
        if (!current())
            co_return QString();
        message = path ? I18n::trf(QStringLiteral("Αποθηκεύτηκαν {0} γραμμές"), {formatCount(count)})
                       : I18n::tr(QStringLiteral("Η εξαγωγή ακυρώθηκε"));
    } catch (const ExportCancelled &) {
        co_return QString();
    } catch (...) {
        if (!current())
            co_return QString();
        message = I18n::trf(QStringLiteral("Η εξαγωγή απέτυχε: {0}"), {failureText(std::current_exception())});
    }
    m_rows = 0;
    setPhase(Phase::idle);
    // The pages were parsed and the workbook written on workers: what they freed goes back.
    FreedMemory::release();
    co_return message;
}
