#pragma once

#include <QComboBox>
#include <QStringList>

class QStandardItemModel;

// A drop-down of check boxes. Its text is the ticked item texts joined by "、" in list order; with
// nothing ticked it shows "请选择". The popup stays open while the user ticks several items.
//
// A stored text (setText) is shown and given back exactly as stored, even when it names entries
// the list does not hold, until the user changes a tick; from then on the ticks make the text.
class CheckComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit CheckComboBox(QWidget* parent = nullptr);

    static QString separator() { return QStringLiteral("、"); }
    static QString placeholder() { return QStringLiteral("请选择"); }

    void addCheckItem(const QString& text);
    // Removes every item, its tick and any stored text.
    void clearItems();

    QStringList checkedTexts() const;
    void setCheckedTexts(const QStringList& texts);
    void clearChecks();

    QString text() const;
    // Ticks the items named in the stored text split by "、", the others unticked.
    void setText(const QString& stored);
    // What the box shows: text(), or "请选择" when that is empty.
    QString displayText() const;

signals:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toggleRow(int row);
    void setChecks(const QStringList& texts);
    void checksChangedByUser();
    void refresh();

    QStandardItemModel* m_model = nullptr;
    QString m_stored;
    bool m_useStored = false;
    bool m_settingChecks = false;
    QString m_lastText;
    int m_pressedRow = -1;
};
