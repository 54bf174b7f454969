#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <deque>

/**
 * The messages of one snack bar, shown one after the other, so a message that comes while another
 * is shown waits instead of replacing it unread. The last one stays for its whole time-out; one
 * with others waiting behind it gives way once it has been up for the shortest reading time, so
 * the newest word is not held back by older ones.
 */
class SnackQueue : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)
    Q_PROPERTY(int waiting READ waiting NOTIFY waitingChanged)
    Q_PROPERTY(int timeout READ timeout WRITE setTimeout NOTIFY timeoutChanged)
    Q_PROPERTY(int shortest READ shortest WRITE setShortest NOTIFY shortestChanged)
public:
    explicit SnackQueue(QObject *parent = nullptr);

    /**
     * Queues a message for timeoutMs (the queue's time-out when not positive). An empty text is
     * ignored; the text already on screen or last in line is not queued twice: on screen, its
     * time starts again.
     */
    Q_INVOKABLE void show(const QString &text, int timeoutMs = 0);
    /** Ends the message on screen now; the next one in line follows. */
    Q_INVOKABLE void dismiss();
    /** Drops every message, the one on screen included. */
    Q_INVOKABLE void clear();

    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] bool showing() const { return m_showing; }
    [[nodiscard]] int waiting() const { return int(m_queue.size()); }
    [[nodiscard]] int timeout() const { return m_timeout; }
    void setTimeout(int ms);
    [[nodiscard]] int shortest() const { return m_shortest; }
    void setShortest(int ms);

signals:
    void textChanged();
    void showingChanged();
    void waitingChanged();
    void timeoutChanged();
    void shortestChanged();

private:
    struct Entry
    {
        QString text;
        int timeoutMs;
    };

    void showNext();
    void giveWay();
    void setText(const QString &text);
    void setShowing(bool showing);

    std::deque<Entry> m_queue;
    QTimer m_timer;
    QElapsedTimer m_shown;
    QString m_text;
    bool m_showing = false;
    int m_timeout = 4000;
    int m_shortest = 2000;
};
