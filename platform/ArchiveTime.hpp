#pragma once
// The broken-down local time of archive entries and its conversions to
// system file times and DOS date-times.

#include <cstdint>

#include "platform/Platform.hpp"

namespace voksfx {

struct ArchiveTime {
  int32_t year = 0;  // full year; 0: the time is not set
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t remainder = 0;  // below the second, in 100-nanosecond units
  int32_t weekday = 0;    // 0 Sunday; filled only by FromFileTime
  int32_t yearDay = 0;    // from 0; filled only by FromFileTime
};

bool IsLeapYear(int year);

// UTC file time -> local broken-down time (weekday and yearDay included).
void FromFileTime(ArchiveTime& time, SystemFileTime fileTime);
// Local broken-down time -> UTC file time. false when the calendar fields do
// not form a valid date (such a time is then not applied).
bool ToFileTime(const ArchiveTime& time, SystemFileTime& fileTime);
// ToFileTime's value, 0 when the year is 0 or the date is invalid.
uint64_t ToFileTimeValue(const ArchiveTime& time);

bool SameTime(const ArchiveTime& a, const ArchiveTime& b);
bool IsLaterThan(const ArchiveTime& a, const ArchiveTime& b);
bool IsNotEarlierThan(const ArchiveTime& a, const ArchiveTime& b);

// The system file times of up to three archive times for one time-setting
// call: each pointer is null when its time is not given, not set (year 0) or
// not a valid date.
struct SystemTimes {
  SystemTimes(const ArchiveTime* created, const ArchiveTime* accessed, const ArchiveTime* modified);
  SystemTimes(const SystemTimes&) = delete;
  SystemTimes& operator=(const SystemTimes&) = delete;
  const SystemFileTime* created = nullptr;
  const SystemFileTime* accessed = nullptr;
  const SystemFileTime* modified = nullptr;

 private:
  SystemFileTime values[3] = {};
};

uint32_t DosTimeOf(const ArchiveTime& time);
// Fills the calendar fields and clears remainder; weekday and yearDay stay.
void FromDosTime(ArchiveTime& time, uint32_t dosTime);

// Calendar arithmetic shared by the backends: file time <-> fields, no
// time-zone change. CalendarToFileTime fails on fields that are no date.
struct CalendarFields {
  int year, month, day, hour, minute, second, weekday;
};
void FileTimeToCalendar(SystemFileTime fileTime, CalendarFields& fields);
bool CalendarToFileTime(const CalendarFields& fields, SystemFileTime& fileTime);

}  // namespace voksfx
