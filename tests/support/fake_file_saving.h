#pragma once

// Stand-ins for the save dialog and the system's opener, so that saving a file in a test asks
// nobody and opens nothing: the chooser answers with a set path (or a cancel) and records what
// it was asked; the launcher records the links it was handed.
#include "external_link.h"
#include "file_saver.h"

#include <QList>
#include <QUrl>

#include <optional>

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
