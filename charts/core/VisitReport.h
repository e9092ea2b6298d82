// The report of a visit to an instrument: a few A4 pages of real text (identity, clock,
// configuration by tab, its differences from the factory settings, the journal's last
// entries) and, with an archive, its chart drawn as vectors, the archive check's findings and
// the statistics between the chart's markers. The window and the command line fill the same
// data and call the same writer. No widgets: it may run off the window's thread.
#pragma once

#include "ImageFields.h"
#include "Journal.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

struct VisitReportData {
    uint32_t factoryNumber = 0;
    int32_t version = 0; // the version word of the image
    int generation = 0;
    bool fourChannel = false;
    QString port; // the device the instrument was read on
    int address = 1;
    int baud = 0;

    std::optional<QDateTime> clock;      // the instrument's time as read; none when unread
    std::optional<int64_t> driftSeconds; // the instrument's clock minus the PC's
    ImageContext image;                  // the configuration as read
    ImageContext factory;                // what it is compared with
    QStringList journal;                 // display lines of the last entries, oldest first
    QString archivePath;                 // none: no archive pages
    QDateTime made = QDateTime::currentDateTime();
};

inline constexpr int VisitReportJournalEntries = JournalTailEntries;

// Writes the report as a PDF through the checked writer (beside the target, then renamed): a
// target that exists and is not a regular file is refused. False with `error` set on any
// failure, the archive's included; nothing is written then.
bool writeVisitReport(const VisitReportData& data, const QString& pdfPath, QString* error);
