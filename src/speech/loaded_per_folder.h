#pragma once

#include <QDir>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <stdexcept>

/**
 * What loading a native library from a folder gave, kept per folder for the process: the library
 * or the reason it did not load. A load is tried once per folder; thread-safe.
 */
template <typename Library>
class LoadedPerFolder final
{
public:
    /** The library of folder, made by make(clean folder path) the first time, or its failure. */
    template <typename Make>
    const Library &load(const QString &folder, Make make)
    {
        const QString key = QDir::cleanPath(QDir(folder).absolutePath());
        std::shared_ptr<Loaded> loaded;
        {
            std::lock_guard lock(m_guard);
            loaded = m_folders.value(key);
            if (!loaded) {
                loaded = std::make_shared<Loaded>();
                try {
                    loaded->library = make(key);
                } catch (const std::exception &error) {
                    loaded->error = QString::fromUtf8(error.what());
                }
                m_folders.insert(key, loaded);
            }
        }
        if (!loaded->library)
            throw std::runtime_error(loaded->error.toStdString());
        return *loaded->library;
    }

private:
    struct Loaded
    {
        std::unique_ptr<Library> library;
        QString error;
    };

    std::mutex m_guard;
    QHash<QString, std::shared_ptr<Loaded>> m_folders;
};
