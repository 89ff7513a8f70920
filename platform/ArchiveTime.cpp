/*
 * Converts a moment between three forms: broken-down local fields, a count of 100-nanosecond ticks
 * from 1601, and a packed DOS value. CivilFromDays and DaysFromCivil do the day arithmetic; the
 * two calendar functions build on them without a zone change, and FromFileTime and ToFileTime add
 * the backend's zone conversion. Ordering and SystemTimes go through ToFileTime, so an invalid
 * date is sorted out there.
 */
#include "platform/ArchiveTime.hpp"

#include "platform/Backend.hpp"

namespace voksfx {
namespace {

constexpr int MonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int64_t TicksPerSecond = 10000000;
constexpr int64_t SecondsPerDay = 86400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t DaysTo1970 = 134774;

// Needs a month from 1 to 12, since it indexes the table directly.
int DaysInMonth(int year, int month) {
  return MonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March here, so the leap day is the last day of its year. 2000-03-01
  // gives era 5 with yoe, doy and doe all 0: 5 * 146097 - 719468 = 11017.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections take out leap days before dividing. On the last day of an era, 146096, this is
  // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400, a year too far.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

void FileTimeToCalendar(SystemFileTime fileTime, CalendarFields& f) {
  const int64_t seconds = static_cast<int64_t>(fileTime / TicksPerSecond);
  const int64_t days = seconds / SecondsPerDay;
  const int64_t inDay = seconds % SecondsPerDay;
  CivilFromDays(days - DaysTo1970, f.year, f.month, f.day);
  f.hour = static_cast<int>(inDay / 3600);
  f.minute = static_cast<int>(inDay / 60 % 60);
  f.second = static_cast<int>(inDay % 60);
  f.weekday = static_cast<int>((days + 1) % 7);  // 1601-01-01 was a Monday
}

bool CalendarToFileTime(const CalendarFields& f, SystemFileTime& fileTime) {
  // The month is tested before DaysInMonth uses it as an index, so the order matters. Weekday is
  // not looked at, and on failure fileTime stays untouched.
  if (f.year < 1601 || f.year > 30827 || f.month < 1 || f.month > 12 || f.day < 1 ||
      f.day > DaysInMonth(f.year, f.month) || f.hour < 0 || f.hour > 23 || f.minute < 0 ||
      f.minute > 59 || f.second < 0 || f.second > 59)
    return false;
  const int64_t days = DaysFromCivil(f.year, f.month, f.day) + DaysTo1970;
  const int64_t seconds = days * SecondsPerDay + f.hour * 3600 + f.minute * 60 + f.second;
  fileTime = static_cast<SystemFileTime>(seconds) * TicksPerSecond;
  return true;
}

void FromFileTime(ArchiveTime& time, SystemFileTime fileTime) {
  // Starts as the UTC value, so local is defined even if the conversion fails without setting it.
  SystemFileTime local = fileTime;
  backend::UtcToLocal(fileTime, local);
  CalendarFields f;
  FileTimeToCalendar(local, f);
  time.year = f.year;
  time.month = f.month;
  time.day = f.day;
  time.hour = f.hour;
  time.minute = f.minute;
  time.second = f.second;
  time.weekday = f.weekday;
  // Counts from 0: 1 March 2024 gives 0 + 31 + 28, plus 1 for the leap day, so 60.
  int yearDay = f.day - 1;
  for (int m = 1; m < f.month; m++) yearDay += MonthDays[m - 1];
  if (f.month > 2 && IsLeapYear(f.year)) yearDay++;
  time.yearDay = yearDay;
  time.remainder = static_cast<int32_t>(local % TicksPerSecond);
}

bool ToFileTime(const ArchiveTime& time, SystemFileTime& fileTime) {
  const CalendarFields f{time.year, time.month, time.day, time.hour, time.minute, time.second, 0};
  SystemFileTime local;
  if (!CalendarToFileTime(f, local)) return false;
  local += static_cast<uint32_t>(time.remainder);
  return backend::LocalToUtc(local, fileTime);
}

uint64_t ToFileTimeValue(const ArchiveTime& time) {
  SystemFileTime value = 0;
  if (time.year == 0 || !ToFileTime(time, value)) return 0;
  return value;
}

// Weekday and yearDay are left out, because a time that did not come from FromFileTime need not
// have them right.
bool SameTime(const ArchiveTime& a, const ArchiveTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.remainder == b.remainder;
}

bool IsLaterThan(const ArchiveTime& a, const ArchiveTime& b) {
  // Compared as 64-bit values with a signed high part.
  return static_cast<int64_t>(ToFileTimeValue(a)) > static_cast<int64_t>(ToFileTimeValue(b));
}

bool IsNotEarlierThan(const ArchiveTime& a, const ArchiveTime& b) {
  return IsLaterThan(a, b) || SameTime(a, b);
}

// The pointers lead into this object's own values, so it must outlive the call that uses them.
SystemTimes::SystemTimes(const ArchiveTime* c, const ArchiveTime* a, const ArchiveTime* m) {
  const ArchiveTime* times[3] = {c, a, m};
  const SystemFileTime** pointers[3] = {&created, &accessed, &modified};
  for (int i = 0; i < 3; i++) {
    if (times[i] != nullptr && times[i]->year != 0 && ToFileTime(*times[i], values[i]))
      *pointers[i] = &values[i];
  }
}

// Seconds are halved to fit five bits, so 59 comes back from FromDosTime as 58. The year has seven
// bits, which holds 1980 to 2107. Midnight on 2000-01-01 packs to 0x28210000.
uint32_t DosTimeOf(const ArchiveTime& t) {
  return static_cast<uint32_t>(t.second / 2) | static_cast<uint32_t>(t.minute) << 5 |
         static_cast<uint32_t>(t.hour) << 11 | static_cast<uint32_t>(t.day) << 16 |
         static_cast<uint32_t>(t.month) << 21 | static_cast<uint32_t>(t.year - 1980) << 25;
}

// Nothing is validated: a value of 0 gives month 0 and day 0 in 1980, which ToFileTime then
// refuses.
void FromDosTime(ArchiveTime& t, uint32_t dos) {
  t.second = static_cast<int32_t>(dos & 0x1F) * 2;
  t.minute = static_cast<int32_t>(dos >> 5 & 0x3F);
  t.hour = static_cast<int32_t>(dos >> 11 & 0x1F);
  t.day = static_cast<int32_t>(dos >> 16 & 0x1F);
  t.month = static_cast<int32_t>(dos >> 21 & 0x0F);
  t.year = static_cast<int32_t>(dos >> 25) + 1980;
  t.remainder = 0;
}

}  // namespace voksfx
