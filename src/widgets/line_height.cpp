#include "line_height.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

LineHeight::LineHeight(QObject *parent) : QObject(parent) {}

void LineHeight::setTarget(QQuickItem *target)
{
    if (target == m_target)
        return;
    disconnect(m_textChanged);
    m_target = target;
    // TextEdit's own type is not public: its signal is reached by name.
    if (m_target)
        m_textChanged = connect(m_target, SIGNAL(textChanged()), this, SLOT(apply()));
    apply();
    emit changed();
}

void LineHeight::setFactor(double factor)
{
    if (qFuzzyCompare(factor, m_factor))
        return;
    m_factor = factor;
    apply();
    emit changed();
}

QQuickTextDocument *LineHeight::document() const
{
    return m_target ? m_target->property("textDocument").value<QQuickTextDocument *>() : nullptr;
}

void LineHeight::apply()
{
    QQuickTextDocument *quickDocument = document();
    if (!quickDocument || !quickDocument->textDocument() || m_applying)
        return;
    m_applying = true;
    QTextCursor cursor(quickDocument->textDocument());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(m_factor * 100.0, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
    m_applying = false;
}

double LineHeight::appliedPercent() const
{
    QQuickTextDocument *quickDocument = document();
    if (!quickDocument || !quickDocument->textDocument())
        return 0;
    const QTextBlockFormat format = quickDocument->textDocument()->firstBlock().blockFormat();
    return format.lineHeightType() == QTextBlockFormat::ProportionalHeight ? format.lineHeight() : 100.0;
}
