#pragma once

#include "gemi_records.h"

#include <QColor>
#include <QString>
#include <QVariantList>

#include <exception>
#include <optional>

class BackendClient;

namespace RadarServices {
/** The process's backend client unless a test set one; none before the client runs. */
[[nodiscard]] BackendClient *client();
/** Replaces the client for the radar screens (tests); nullptr returns to the process's. Not owned. */
void setClient(BackendClient *client);
/** The database's own message of a refused request, or none for any other failure. */
[[nodiscard]] std::optional<QString> databaseMessage(const std::exception_ptr &error);
/** A failure's own text: the backend's message, else the exception's. */
[[nodiscard]] QString failureText(const std::exception_ptr &error);
/** The sentence a snack bar says for a failed action that the database did not refuse. */
[[nodiscard]] QString failureMessage(const std::exception_ptr &error);
} // namespace RadarServices

namespace RadarLook {
/** The chip colour of a lead status. */
[[nodiscard]] QColor statusColor(GemiLeadStatus status);
/** Every status in order, each {key, label, color}. */
[[nodiscard]] QVariantList statusOptions();
} // namespace RadarLook
