/*
 * Builds the shared context: the named connection with the message SQL functions, the held date,
 * and both picture lists.
 */
#include "ui/AppContext.h"

#include "message/SqlFunctions.h"

namespace ui {

AppContext::AppContext(QDate today, const QString &connectionName)
    : m_database(connectionName, message::sqlFunctions()), m_sm(today),
      m_imageList1(QStringLiteral(":/img/big"), 64), m_ilMenu(QStringLiteral(":/img/menu"), 32)
{}

} // namespace ui
