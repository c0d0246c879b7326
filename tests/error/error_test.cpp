// The one error type: errno values read as kinds, messages naming what failed, and MUST for
// what cannot fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace velmora {
namespace {

// The table pins the mapping: ENOENT and ENOTDIR read as not_found; EACCES, EPERM and EROFS as
// access_denied; anything else, ENOSPC and 0 among them, falls to other. Each row goes through
// both error_kind_of_errno and Error::from_errno, so the two must agree.
TEST(Error, ErrnoValuesReadAsTheKindsCallersBranchOn) {
  struct Row {
    int error_number;
    ErrorKind kind;
  };
  const std::vector<Row> rows{{ENOENT, ErrorKind::not_found},    {ENOTDIR, ErrorKind::not_found},
                              {EACCES, ErrorKind::access_denied}, {EPERM, ErrorKind::access_denied},
                              {EROFS, ErrorKind::access_denied},  {ENOSPC, ErrorKind::other},
                              {0, ErrorKind::other}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error_number);
    EXPECT_EQ(error_kind_of_errno(row.error_number), row.kind);
    EXPECT_EQ(Error::from_errno("x", row.error_number).kind, row.kind);
  }
}

TEST(Error, FailErrnoOnAPathNamesThePathAndKeepsTheNumber) {
  // The expected message shows the shape: the text, a space, the path as given with no quoting
  // even around its space, then a colon and the errno's description.
  const Result<void> failed = fail_errno("cannot open", std::filesystem::path("/a b/c"), ENOENT);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "cannot open /a b/c: No such file or directory");
  EXPECT_EQ(failed.error().kind, ErrorKind::not_found);
  EXPECT_EQ(failed.error().error_number, ENOENT);
}

Result<int> port(bool known) {
  if (!known) return fail("no port configured");
  return 8080;
}

// TRY returns port's failure from check unchanged, and otherwise drops the int so check can go on
// to succeed.
Result<void> check(bool known) {
  TRY(port(known));
  return {};
}

TEST(Error, TryPassesTheFailureOnAndMustYieldsTheValue) {
  EXPECT_TRUE(check(true));
  EXPECT_EQ(check(false).error().message, "no port configured");
  EXPECT_EQ(MUST(port(true)), 8080);
}

TEST(ErrorDeathTest, MustEndsTheProcessWithTheExpressionAndTheMessage) {
  // The death pattern is a regular expression, so the parentheses of the expression text
  // "port(false)" are escaped.
  EXPECT_DEATH((void)MUST(port(false)), "port\\(false\\) failed: no port configured");
}

}  // namespace
}  // namespace velmora
