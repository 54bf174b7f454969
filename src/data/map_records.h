#pragma once

#include "lead_status.h"

#include <QJsonObject>
#include <QString>

#include <optional>

/** A light map point of a business, as the pins query returns it. */
struct MapPin
{
    QString id;
    double lat = 0;
    double lng = 0;
    LeadStatus status = LeadStatus::open;
    QString categoryId;
    QString name;
    bool isNew = false;

    /** Throws JsonTypeError when a required value is missing or of the wrong JSON type. */
    [[nodiscard]] static MapPin fromRow(const QJsonObject &row);
    friend bool operator==(const MapPin &, const MapPin &) = default;
};

/** A cluster of businesses that the backend formed for a coarse view. */
struct MapCluster
{
    double lat = 0;
    double lng = 0;
    qint64 total = 0;
    qint64 client = 0;
    qint64 rejected = 0;
    qint64 newCount = 0;
    /** Set when the cluster stands for a single business. */
    std::optional<QString> businessId;

    /** Throws JsonTypeError when a required value is missing or of the wrong JSON type. */
    [[nodiscard]] static MapCluster fromRow(const QJsonObject &row);
    friend bool operator==(const MapCluster &, const MapCluster &) = default;
};

/** The query box of the map: the visible edges and the camera's fractional zoom. */
struct Bbox
{
    double minLat = 0; // south
    double minLng = 0; // west
    double maxLat = 0; // north
    double maxLng = 0; // east
    double zoom = 0;
    friend bool operator==(const Bbox &, const Bbox &) = default;
};
