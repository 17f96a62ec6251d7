// The file types the desktop entry offers Vantacel for ("Open with") are the
// video types the open dialog accepts, as the system's MIME database names
// them.
#include <QMimeDatabase>
#include <QRegularExpression>
#include <fstream>
#include <set>

#include "tests/app/AppTestSupport.h"

namespace {

std::vector<std::string> EntryMimeTypes() {
  std::ifstream entry(std::string(VANTACEL_SOURCE_DIR) + "/packaging/vantacel.desktop.in");
  std::string line;
  while (std::getline(entry, line))
    if (line.rfind("MimeType=", 0) == 0) {
      std::vector<std::string> types;
      for (const QString &t : QString::fromStdString(line.substr(9)).split(';', Qt::SkipEmptyParts))
        types.push_back(t.toStdString());
      return types;
    }
  return {};
}

// The patterns of a dialog filter "Description (*.a *.b)", lower case.
QStringList Patterns(const QString &filter) {
  const QRegularExpressionMatch m = QRegularExpression(R"(\(([^()]*)\)$)").match(filter);
  return m.captured(1).toLower().split(' ', Qt::SkipEmptyParts);
}

} // namespace

TEST(DesktopEntry, OffersTheVideoTypesTheOpenDialogAccepts) {
  const QMimeDatabase mime;
  const QStringList filters = TfrmMain::OpenDialogFilters();
  QStringList accepted;
  for (const QString &filter : filters) accepted += Patterns(filter);
  accepted.removeAll("*.*");

  const std::vector<std::string> types = EntryMimeTypes();
  ASSERT_GE(types.size(), 10u);
  std::set<QString> offered;
  for (const std::string &name : types) {
    SCOPED_TRACE(name);
    const QMimeType type = mime.mimeTypeForName(QString::fromStdString(name));
    ASSERT_TRUE(type.isValid());
    EXPECT_EQ(type.name().toStdString(), name); // the type's own name, not an alias
    offered.insert(type.name());
    bool opened = false;
    for (const QString &glob : type.globPatterns()) opened |= accepted.contains(glob.toLower());
    EXPECT_TRUE(opened) << "the open dialog takes no file of this type";
  }
  // Every extension of "All Supported Video Formats" that the database knows
  // is offered through one of its types.
  ASSERT_TRUE(filters.front().startsWith("All Supported Video Formats"));
  for (const QString &pattern : Patterns(filters.front())) {
    const QList<QMimeType> known = mime.mimeTypesForFileName("clip" + pattern.mid(1));
    if (known.isEmpty()) continue;
    bool any = false;
    for (const QMimeType &type : known) any |= offered.count(type.name()) > 0;
    EXPECT_TRUE(any) << pattern.toStdString() << " (" << known.front().name().toStdString() << ") is not offered";
  }
}
