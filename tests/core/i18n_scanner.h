#pragma once

#include <QList>
#include <QSet>
#include <QString>

/** One literal text handed to tr/trf, with file:line. */
struct Use
{
    QString text;
    QString where;
};

/** The literal arguments of I18n::tr/trf (C++) or I18n.tr/trf (QML) in src. */
QList<Use> scan(const QString &src, bool cpp, const QString &file);
/** The "{n}" placeholders of a text. */
QSet<QString> placeholders(const QString &text);
QByteArray readFile(const QString &path);
/** Qt Test rows (source, cpp, found) that pin down what the scanner counts as a literal. */
void addScannerRows();
/** Counts every key row of a table file, duplicates included (a JSON reader keeps only the last). */
QStringList duplicateKeys(const QString &jsonText, int *rows);
