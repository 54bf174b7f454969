#include "external_link_opener.h"

#include <QCoroSignal>

ExternalLinkOpener::ExternalLinkOpener(QObject *parent)
    : QObject(parent)
    , m_launcher(&LinkLauncher::system())
{
}

void ExternalLinkOpener::open(const QString &link)
{
    if (m_asking)
        return;
    run(link);
}

QCoro::Task<> ExternalLinkOpener::run(QString link)
{
    QPointer<ExternalLinkOpener> self(this);
    const bool opened = co_await openExternalLink(QUrl(link), *this, *m_launcher);
    if (self)
        emit self->finished(link, opened);
}

void ExternalLinkOpener::answer(bool confirmed)
{
    if (!m_asking)
        return;
    m_asking = false;
    emit askingChanged();
    emit answered(confirmed);
}

QCoro::Task<bool> ExternalLinkOpener::confirm(const QUrl &, const QString &target)
{
    m_target = target;
    m_asking = true;
    emit askingChanged();
    const bool confirmed = co_await qCoro(this, &ExternalLinkOpener::answered);
    co_return confirmed;
}
