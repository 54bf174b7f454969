#include "snack_queue.h"

#include <algorithm>

SnackQueue::SnackQueue(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackQueue::dismiss);
}

void SnackQueue::show(const QString &text, int timeoutMs)
{
    if (text.isEmpty())
        return;
    const int ms = timeoutMs > 0 ? timeoutMs : m_timeout;
    if (m_queue.empty() && m_showing && text == m_text) {
        m_timer.start(ms);
        return;
    }
    if (!m_queue.empty() && m_queue.back().text == text)
        return;
    m_queue.push_back({text, ms});
    if (!m_showing) {
        showNext();
        return;
    }
    emit waitingChanged();
    giveWay();
}

void SnackQueue::dismiss()
{
    if (!m_showing)
        return;
    m_timer.stop();
    if (m_queue.empty())
        setShowing(false);
    else
        showNext();
}

void SnackQueue::clear()
{
    m_timer.stop();
    const bool hadWaiting = !m_queue.empty();
    m_queue.clear();
    if (hadWaiting)
        emit waitingChanged();
    setShowing(false);
}

void SnackQueue::setTimeout(int ms)
{
    if (ms <= 0 || ms == m_timeout)
        return;
    m_timeout = ms;
    emit timeoutChanged();
}

void SnackQueue::setShortest(int ms)
{
    if (ms < 0 || ms == m_shortest)
        return;
    m_shortest = ms;
    emit shortestChanged();
}

void SnackQueue::giveWay()
{
    const qint64 left = std::max<qint64>(0, m_shortest - m_shown.elapsed());
    if (left < m_timer.remainingTime())
        m_timer.start(int(left));
}

void SnackQueue::showNext()
{
    const Entry next = m_queue.front();
    m_queue.pop_front();
    emit waitingChanged();
    setText(next.text);
    setShowing(true);
    m_shown.start();
    m_timer.start(next.timeoutMs);
    if (!m_queue.empty())
        giveWay();
}

void SnackQueue::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

void SnackQueue::setShowing(bool showing)
{
    if (showing == m_showing)
        return;
    m_showing = showing;
    emit showingChanged();
}
