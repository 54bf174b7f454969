#pragma once

#include "file_saver.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

class BrowseController;

/**
 * Offers the workbook for saving as an Excel file under the base name and opens it: the saved path,
 * or nothing when the user cancelled. A failed write throws std::runtime_error.
 */
[[nodiscard]] QCoro::Task<std::optional<QString>> saveAndOpenXlsx(FileSaver &saver, QString baseName, QByteArray bytes);

/** The export's xlsx file and the number of businesses in it. */
struct ExportFile
{
    QByteArray bytes;
    qsizetype rows = 0;
};

/**
 * Reads the controller's export page by page and writes each page into the workbook on a worker
 * thread while the next page is read, then closes the workbook there too. onProgress gets the rows
 * read after each page; a throw from it ends the export. When reading or writing fails nothing is
 * kept, and the failure is passed on. The controller is used only before the first page is asked for.
 */
[[nodiscard]] QCoro::Task<ExportFile> writeExportFile(const BrowseController &controller,
                                                      std::function<void(int)> onProgress);

/**
 * The map page's spreadsheet export: the confirmation text, the rows read page by page with their
 * count shown, the workbook, the save step and the closing message. A cancel stops the reading at
 * the next page and writes nothing; a failure anywhere writes nothing and says why.
 */
class BrowseExport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *controller READ controllerObject WRITE setController NOTIFY controllerChanged)
    /** Where the finished workbook goes: the page's FileSaver with its save dialog. */
    Q_PROPERTY(FileSaver *saver READ saver WRITE setSaver NOTIFY saverChanged)
    /** Rows are being read or the workbook built (the progress dialog is shown). */
    Q_PROPERTY(bool loading READ loading NOTIFY progressChanged)
    /** The export runs: reading and writing, or saving. */
    Q_PROPERTY(bool busy READ busy NOTIFY progressChanged)
    Q_PROPERTY(int rowsLoaded READ rowsLoaded NOTIFY progressChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
public:
    static constexpr int kMaxRows = 50000;

    explicit BrowseExport(QObject *parent = nullptr);
    ~BrowseExport() override;

    [[nodiscard]] QObject *controllerObject() const;
    void setController(QObject *controller);
    void setController(BrowseController *controller);
    [[nodiscard]] FileSaver *saver() const { return m_saver; }
    void setSaver(FileSaver *saver);

    [[nodiscard]] bool loading() const { return m_phase == Phase::loading; }
    [[nodiscard]] bool busy() const { return m_phase != Phase::idle; }
    [[nodiscard]] int rowsLoaded() const { return m_rows; }
    [[nodiscard]] QString progressText() const;

    /** The confirmation's text for the controller's current total (0 while not counted). */
    Q_INVOKABLE QString confirmationText() const;
    /** The confirmation's text for n matching businesses: above 50,000 it warns of the cut. */
    [[nodiscard]] static QString confirmationText(qint64 n);
    /** [[confirmed]] Reads, builds and saves; ends with finished(). Ignored while one runs. */
    Q_INVOKABLE void start();
    /** Stops the running export; nothing is written. */
    Q_INVOKABLE void cancel();

    /** The whole export as a task; the closing message. Never throws. */
    QCoro::Task<QString> run();

signals:
    void controllerChanged();
    void saverChanged();
    void progressChanged();
    /** The export ended (saved, cancelled or failed) with the message for the snack bar. */
    void finished(const QString &message);

private:
    // Loading covers the workbook too: its pages are written while the next ones are read.
    enum class Phase { idle, loading, saving };
    void setPhase(Phase phase);

    QPointer<BrowseController> m_controller;
    QPointer<FileSaver> m_saver;
    Phase m_phase = Phase::idle;
    int m_rows = 0;
    // Each start and each cancel moves it on; a run whose number is old stops and shows nothing.
    quint64 m_generation = 0;
};
