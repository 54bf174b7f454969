#pragma once

#include "external_link.h"
#include "file_saver.h"

#include <QList>
#include <QUrl>

#include <optional>

/** Answers the save dialog's question with a set path (none: the user cancelled) and notes what was asked. */
class FakeChooser : public SavePathChooser
{
public:
    std::optional<QString> answer;
    QString askedName, askedLabel, askedExtension;
    int asked = 0;
    QCoro::Task<std::optional<QString>> choose(QString name, QString label, QString extension) override
    {
        ++asked;
        askedName = name;
        askedLabel = label;
        askedExtension = extension;
        co_return answer;
    }
};

/** Notes the files handed to the default application instead of opening them. */
class FakeLauncher : public LinkLauncher
{
public:
    QList<QUrl> opened;
    bool open(const QUrl &link) override
    {
        opened.append(link);
        return true;
    }
};
