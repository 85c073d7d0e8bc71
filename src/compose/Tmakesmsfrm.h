#pragma once

#include <QDialog>

namespace app {
class AppContext;
}

// The compose dialog: the audience's templates, the chosen text and its variable boxes.
class Tmakesmsfrm : public QDialog
{
    Q_OBJECT

public:
    static const QString kCaption;

    explicit Tmakesmsfrm(app::AppContext &context, QWidget *parent = nullptr);

private:
    app::AppContext &m_context;
};
