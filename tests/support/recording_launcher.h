#pragma once

#include "external_link.h"

#include <QList>
#include <QUrl>

/** Links that would open, recorded instead of handed to the system; answer says whether one "opened". */
class RecordingLauncher final : public LinkLauncher
{
public:
    QList<QUrl> opened;
    bool answer = true;
    bool open(const QUrl &link) override
    {
        opened << link;
        return answer;
    }
};
