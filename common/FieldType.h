#pragma once
// Field types of datasets, one list shared by the query objects and the
// report datasets, so both can be used in one unit.

enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftLargeint,
  ftMemo,
  ftBlob,
  ftGraphic,
  ftTimeStamp,
  ftSingle,
};
