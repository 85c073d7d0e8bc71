#pragma once

#include <QDialog>

namespace app {
class AppContext;
}

// The send dialog: the queue of generated messages and the relay's answers.
class TSmsSenderfrm : public QDialog
{
    Q_OBJECT

public:
    static const QString kCaption;

    explicit TSmsSenderfrm(app::AppContext &context, QWidget *parent = nullptr);

private:
    app::AppContext &m_context;
};
