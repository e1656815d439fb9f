// Two bands stacked in a container: the picture above, without a gripper, and the notes below,
// whose gripper along its top edge drags the split between them. Both are the container's width
// less 4 pixels. The split trades height: the two heights always add up to what they were set to.
#pragma once

#include <QWidget>
#include <functional>

class BandSplit : public QWidget {
public:
    static constexpr int kGripperHeight = 6;
    // Neither band is dragged smaller: the gripper and a line of notes, or a strip of picture.
    static constexpr int kMinBandHeight = 20;

    BandSplit(QWidget* parent, int firstHeight, int secondHeight);

    // The bands' contents; they become children of the split.
    void SetBands(QWidget* first, QWidget* second);
    // Heights as given; the first is kept in its range (see FirstRange).
    void SetHeights(int first, int second);
    int FirstHeight() const { return m_first; }
    int SecondHeight() const { return m_second; }
    // The first band's range while dragging: at least kMinBandHeight, and the second keeps at
    // least kMinBandHeight of the total and of what the container shows.
    int MinFirst() const;
    int MaxFirst() const;

    // Called after each change a drag makes, with the new heights.
    void SetOnHeightsChanged(std::function<void(int first, int second)> onChanged);

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect GripperRect() const;
    void Lay();

    int m_first;
    int m_second;
    QWidget* m_firstBand = nullptr;
    QWidget* m_secondBand = nullptr;
    std::function<void(int, int)> m_onChanged;
    bool m_dragging = false;
    int m_dragOffset = 0;  // from the gripper's top to where it was taken
};
