#pragma once

#include <QDialog>

namespace app {
class AppContext;
}

// The recipient picker: marks the students or teachers who get the next message.
class Tminiselectformfrm : public QDialog
{
    Q_OBJECT

public:
    static const QString kCaption;

    explicit Tminiselectformfrm(app::AppContext &context, QWidget *parent = nullptr);

private:
    app::AppContext &m_context;
};
