#pragma once

#include "gemi_records.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

/**
 * The loaded registry leads as a spreadsheet file: UTF-8 with a byte-order mark, ";" between
 * cells, CR LF between lines, a header, one line per lead, an empty line and the source line.
 */
[[nodiscard]] QByteArray gemiCsv(const QList<GemiLead> &leads, const QList<GemiRadar> &radars);

/** One cell of that file: on one line, quoted when it holds ";" or a double quote, never a formula. */
[[nodiscard]] QString gemiCsvCell(const QString &value);

/** The name offered for the file saved on that day: "Νέες εταιρείες ΓΕΜΗ 5-3-2026". */
[[nodiscard]] QString gemiCsvFileName(QDate day);
