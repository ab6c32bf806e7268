#pragma once

#include <QString>
#include <QStringList>

#include "table/format/LoadFinding.h"
#include "table/format/TableFormat.h"

class QWidget;

namespace tablitsa {

// The reasons of a line, in plain Russian, joined: «значение разделено по
// пробелу; значения за последним столбцом …».
QString DescribeLineLosses(unsigned losses);

// What `finding` holds, one entry a line or fact: how many lines differ, the
// first few as they are in the file and as they would be written, and the
// end of the file the load did not read. Texts shown in `encoding`.
QStringList DescribeLoadFinding(const LoadFinding& finding, TextEncoding encoding);

// After a load that found something: one box captioned «Таблица» (information
// icon, OK) that names the file at `path` and says what the table will not keep.
void ShowLoadFinding(QWidget* parent, const QString& path, const LoadFinding& finding,
                     TextEncoding encoding);

}  // namespace tablitsa
