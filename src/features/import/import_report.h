#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

/** A row the backend refused: its data-row number in the file (from 1) and the backend's reason. */
struct ImportRefusal
{
    int row = 0;
    QString reason;
    friend bool operator==(const ImportRefusal &, const ImportRefusal &) = default;
};

/**
 * What an import has done so far, batch by batch: the backend's counts and refusals of the
 * answered batches, and where it stopped when a batch failed. Rows of answered batches are stored
 * whatever happens later, so a failure keeps all of this.
 */
struct ImportReport
{
    enum class Stop {
        none,      // every batch answered, or still running
        refused,   // the backend answered the batch with an error: nothing of it was stored
        unknown,   // no answer (connection, time-out): the batch may or may not have been stored
    };

    int total = 0;     // records of the import
    int answered = 0;  // records in the batches the backend answered, from the first
    int inserted = 0;
    int updated = 0;
    int unchanged = 0;
    int skipped = 0;
    QList<ImportRefusal> refused;
    Stop stop = Stop::none;
    int failedBatchEnd = 0;  // with a stop: one past the last record of the failed batch
    QString failure;         // with a stop: the message shown for it

    [[nodiscard]] bool complete() const { return stop == Stop::none && answered == total; }

    /** Adds the backend's answer for the batch of `size` records that starts at record `offset`. */
    void addAnswer(const QJsonObject &answer, int offset, int size);
    /** Records a batch that failed and ends the import there. */
    void stopAt(Stop why, int offset, int size, const QString &message);
    /** Indexes (from 0) of the records that were not imported: refused, in the failed batch, or never sent. */
    [[nodiscard]] QList<int> unimportedRecords() const;
};
