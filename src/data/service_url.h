#pragma once

#include <QString>
#include <QUrl>

namespace ServiceUrl {
/** The service's base address without trailing slashes, so that a path can be appended. */
[[nodiscard]] inline QString base(const QUrl &url)
{
    QString s = url.toString();
    while (s.endsWith(u'/'))
        s.chop(1);
    return s;
}
} // namespace ServiceUrl
