// What the parts of the browse controller share: the repository call that keeps its repository alive
// and the small conversions every part of it uses.
#pragma once

#include "lead_repository.h"

#include <QString>
#include <QtGlobal>
#include <QVariant>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <utility>

namespace BrowseControllerSupport {

inline QString key(const char *text)
{
    return QString::fromLatin1(text);
}

template<typename T>
QCoro::Task<T> keepingAlive(std::shared_ptr<const LeadRepository> repository, QCoro::Task<T> task)
{
    Q_UNUSED(repository); // held by the coroutine's frame until the task ends
    co_return co_await std::move(task);
}

/**
 * Runs one repository operation while holding the repository, so an answer that arrives after the
 * controller is gone still finds the object its call was made on. Arguments go by name, never in a
 * closure: g++ 12 destroys a closure temporary of a co_await expression twice.
 */
template<typename R, typename... P, typename... A>
QCoro::Task<R> holding(const std::shared_ptr<const LeadRepository> &repository,
                       QCoro::Task<R> (LeadRepository::*operation)(P...) const, A &&...args)
{
    QCoro::Task<R> task = ((*repository).*operation)(std::forward<A>(args)...);
    return keepingAlive(repository, std::move(task));
}

inline QVariant optionalText(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

} // namespace BrowseControllerSupport
