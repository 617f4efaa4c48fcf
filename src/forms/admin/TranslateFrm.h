#pragma once

#include "toolkit/widgets/BaseFrm.h"

#include <QStringList>

class QLabel;
class QPushButton;
class QTableWidget;

// Lists every interface text with its standard and its wanted wording and stores the wanted ones
// (row 2 of tb_Translate).
class TfrmTranslate : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmTranslate(QWidget* parent = nullptr);

    QLabel* lblTips = nullptr;
    QTableWidget* sg = nullptr;
    QLabel* lblMsgEdit = nullptr;
    QPushButton* btnSave = nullptr;

public slots:
    void btnSaveClick();
    void sgDblClickCell(int row, int col);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void LoadTexts();
    void markRow(int row);
    void moveToNextText();

    int FIndex = 0;
    QString FFieldName;
    QString FOldText;
    QString FNewText;
    // The table's own column names as read at loading, one per grid row: the only names the save
    // puts into its statements.
    QStringList m_columns;
    QStringList m_loadedWanted; // the wanted texts as read, one per row
    bool m_loading = false;
};
