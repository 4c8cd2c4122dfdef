/*
 * Checks how engine codes are sorted into classes, how an EngineError is filled and cleared, and
 * how it is put into words. Fail stores a code and turns ok off, while RecordDosFunction and
 * RecordDosError fill in diagnostics without making a failure. TakeCriticalError turns what
 * RaiseCriticalError noted into a code and clears both pending flags. EngineFailureText then
 * builds its sentence from the code and the recorded DOS error.
 */
#include "isam/engine_error.h"
#include "isam/engine_error_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

namespace bf::isam {
namespace {

TEST(ErrorClassTest, EveryCodeOfTheVocabulary) {
  struct Case {
    int errorClass;
    std::initializer_list<std::int16_t> codes;
  };
  // The last row holds neighbours of codes in other classes: 10199 and 10300 lie just outside
  // 10200 and 10299, 10409 and 10411 on either side of 10410, and 10000 and 10010 around the
  // rolled-back codes. A bound that is off by one shows up here.
  const Case cases[] = {
      {kClassNone, {0}},
      {kClassNotFound,
       {9903, 10200, 10205, 10210, 10220, 10230, 10240, 10245, 10250, 10255, 10260, 10265, 10299, 10410}},
      {kClassRetry, {9900, 10065, 10110, 10306, 10330, 10332, 10335, 10355, 10397, 10399}},
      {kClassRolledBack, {10001, 10002, 10003, 10004, 10009}},
      {kClassFatal, {9901,  9904,  9908,  10000, 10010, 10030, 10040, 10060, 10070, 10075, 10080, 10100, 10120,
                     10121, 10125, 10130, 10135, 10140, 10150, 10160, 10164, 10170, 10180, 10310, 10315, 10322,
                     10323, 10340, 10341, 10342, 10345, 10356, 10398, 10430, 10440, 10445, 10446, 10450, 10455}},
      // The edges of the ranges, and codes outside the vocabulary.
      {kClassFatal, {10199, 10300, 10000, 10010, 10409, 10411, 1, -1, 9902, 32767, -32768}},
  };
  for (const Case& c : cases) {
    for (const std::int16_t code : c.codes) {
      EXPECT_EQ(ErrorClass(code), c.errorClass) << "code " << code;
    }
  }
}

TEST(EngineErrorTest, ResetClearsEverything) {
  // Each field gets a value other than its cleared one first, so a field that the reset forgets
  // fails its own check below.
  EngineError e;
  e.Fail(code::kDosFailure);
  e.dosError = 5;
  e.dosFunction = 0x3DC2;
  e.driveNotReadyPending = true;
  e.criticalErrorPending = true;
  ResetEngineError(e);
  EXPECT_TRUE(e.ok);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.dosError, 0);
  EXPECT_EQ(e.dosFunction, 0);
  EXPECT_FALSE(e.driveNotReadyPending);
  EXPECT_FALSE(e.criticalErrorPending);
}

TEST(EngineErrorTest, DosDiagnosticsKeepTheFirstFailure) {
  EngineError e;
  // The function number follows the latest call until an error is recorded: 0x4000 replaces
  // 0x3C00. Error 5 then freezes both values, so the later 0x3E00 and error 6 leave no trace and
  // the pair still describes one failure.
  RecordDosFunction(e, 0x3C00);
  RecordDosFunction(e, 0x4000);
  EXPECT_EQ(e.dosFunction, 0x4000);
  RecordDosError(e, 5);
  RecordDosFunction(e, 0x3E00);
  RecordDosError(e, 6);
  EXPECT_EQ(e.dosError, 5);
  EXPECT_EQ(e.dosFunction, 0x4000);
  EXPECT_TRUE(e.ok);  // recording diagnostics is no failure by itself
  EXPECT_EQ(e.code, 0);
}

TEST(EngineErrorTest, TakeCriticalError) {
  struct Case {
    // Two errors are raised in this order before one take, which lets a row show which of them
    // decides the code.
    platform::CriticalError raised1;
    platform::CriticalError raised2;
    bool taken;
    std::int16_t code;
  };
  using platform::CriticalError;
  const Case cases[] = {
      {CriticalError::kNone, CriticalError::kNone, false, 0},
      {CriticalError::kDriveNotReady, CriticalError::kNone, true, code::kDriveNotReady},
      {CriticalError::kLockConflict, CriticalError::kNone, true, code::kDosFailure},
      // Drive not ready wins and clears both flags.
      {CriticalError::kLockConflict, CriticalError::kDriveNotReady, true, code::kDriveNotReady},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case with code " << c.code);
    EngineError e;
    // With no DOS error set beforehand, the later check for 0 shows that taking a critical error
    // fills in the engine code alone.
    e.dosError = 0;
    RaiseCriticalError(e, c.raised1);
    RaiseCriticalError(e, c.raised2);
    EXPECT_EQ(TakeCriticalError(e), c.taken);
    EXPECT_EQ(e.ok, !c.taken);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.dosError, 0);
    EXPECT_FALSE(e.driveNotReadyPending);
    EXPECT_FALSE(e.criticalErrorPending);
    // Taken once: nothing is pending any more.
    EXPECT_FALSE(TakeCriticalError(e));
  }
}

}  // namespace
}  // namespace bf::isam

namespace bf::isam {
namespace {

// A failure in words: the DOS error's meaning when one was recorded (it
// tells more than 10140), else the code's; the numbers always follow.
TEST(EngineFailureText, NamesTheReasonInWordsAndKeepsTheNumbers) {
  EngineError notFound;
  notFound.Fail(code::kFileNotFound);
  RecordDosError(notFound, platform::kDosFileNotFound);
  EXPECT_EQ(EngineFailureText(notFound), "file not found (engine code 9903, DOS error 2)");
  // Code 10140 says only that DOS failed, so the recorded error 5 supplies the words.
  EngineError denied;
  denied.Fail(code::kDosFailure);
  RecordDosError(denied, platform::kDosAccessDenied);
  EXPECT_EQ(EngineFailureText(denied), "access denied (engine code 10140, DOS error 5)");
  // Without a recorded DOS error the words come from the code, and the brackets hold the engine
  // code alone.
  EngineError damaged;
  damaged.Fail(code::kRebuildIndex);
  EXPECT_EQ(EngineFailureText(damaged), "an index is damaged: rebuild the indexes (engine code 10010)");
  EngineError strange;
  strange.Fail(12345);
  EXPECT_EQ(EngineFailureText(strange), "unknown engine code (engine code 12345)");
  // Every code the engine classifies as retryable or fatal has words.
  for (const std::int16_t c :
       {code::kPathNotFound, code::kReadOnly, code::kDriveNotReady, code::kNoNodeSlot, code::kLockBusy,
        code::kReadLockBusy, code::kLockTimeout, code::kOpenBusy, code::kSharedDosFailure, code::kAutoLockFailed,
        code::kJournalCorrupt, code::kLockModeSetUp, code::kShortRead, code::kShortWrite})
    EXPECT_NE(EngineCodeMeaning(c), "unknown engine code") << c;
}

}  // namespace
}  // namespace bf::isam
