#include "sound_engine/base/SndRbTree.h"

namespace
{

SndRbNodeBase* Minimum(SndRbNodeBase* Node)
{
    while (Node->Left)
        Node = Node->Left;
    return Node;
}

SndRbNodeBase* Maximum(SndRbNodeBase* Node)
{
    while (Node->Right)
        Node = Node->Right;
    return Node;
}

// A node's child on one side (false: left, true: right), so that each
// balancing step is written once for both mirror images.
SndRbNodeBase*& Child(SndRbNodeBase* Node, bool Right)
{
    return Right ? Node->Right : Node->Left;
}

// Lifts X's child on the side opposite to Side into X's place: a rotation
// toward Side (Side false: to the left).
void Rotate(SndRbNodeBase* X, bool Side, SndRbNodeBase*& Root)
{
    SndRbNodeBase* Y = Child(X, !Side);
    Child(X, !Side) = Child(Y, Side);
    if (Child(Y, Side))
        Child(Y, Side)->Parent = X;
    Y->Parent = X->Parent;
    if (X == Root)
        Root = Y;
    else if (X == X->Parent->Left)
        X->Parent->Left = Y;
    else
        X->Parent->Right = Y;
    Child(Y, Side) = X;
    X->Parent = Y;
}

bool IsBlack(const SndRbNodeBase* Node)
{
    return !Node || Node->Color == SndRbBlack;
}

} // namespace

void SndRbResetHeader(SndRbNodeBase& Header)
{
    Header.Color = SndRbRed;
    Header.Parent = nullptr;
    Header.Left = &Header;
    Header.Right = &Header;
}

SndRbNodeBase* SndRbNext(SndRbNodeBase* Node)
{
    if (Node->Right)
        return Minimum(Node->Right);
    SndRbNodeBase* Up = Node->Parent;
    while (Node == Up->Right)
    {
        Node = Up;
        Up = Up->Parent;
    }
    // At the header from the last node: the root's parent is the header and
    // the header's parent the root, so the walk must stop there.
    return Node->Right != Up ? Up : Node;
}

SndRbNodeBase* SndRbPrevious(SndRbNodeBase* Node)
{
    // The header is the only red node whose grandparent is itself.
    if (Node->Color == SndRbRed && Node->Parent && Node->Parent->Parent == Node)
        return Node->Right;
    if (Node->Left)
        return Maximum(Node->Left);
    SndRbNodeBase* Up = Node->Parent;
    while (Node == Up->Left)
    {
        Node = Up;
        Up = Up->Parent;
    }
    return Up;
}

void SndRbInsertAndRebalance(bool InsertLeft, SndRbNodeBase* Node, SndRbNodeBase* Parent, SndRbNodeBase& Header)
{
    SndRbNodeBase*& Root = Header.Parent;
    Node->Parent = Parent;
    Node->Left = Node->Right = nullptr;
    Node->Color = SndRbRed;

    if (InsertLeft)
    {
        Parent->Left = Node; // also the leftmost when Parent is the header
        if (Parent == &Header)
        {
            Header.Parent = Node;
            Header.Right = Node;
        }
        else if (Parent == Header.Left)
            Header.Left = Node;
    }
    else
    {
        Parent->Right = Node;
        if (Parent == Header.Right)
            Header.Right = Node;
    }

    while (Node != Root && Node->Parent->Color == SndRbRed)
    {
        SndRbNodeBase* Grand = Node->Parent->Parent;
        // The side of the grandparent the parent hangs on.
        const bool Side = Node->Parent == Grand->Right;
        SndRbNodeBase* Uncle = Child(Grand, !Side);
        if (Uncle && Uncle->Color == SndRbRed)
        {
            Node->Parent->Color = SndRbBlack;
            Uncle->Color = SndRbBlack;
            Grand->Color = SndRbRed;
            Node = Grand;
            continue;
        }
        if (Node == Child(Node->Parent, !Side))
        {
            Node = Node->Parent;
            Rotate(Node, Side, Root);
        }
        Node->Parent->Color = SndRbBlack;
        Grand->Color = SndRbRed;
        Rotate(Grand, !Side, Root);
    }
    Root->Color = SndRbBlack;
}

void SndRbEraseAndRebalance(SndRbNodeBase* Z, SndRbNodeBase& Header)
{
    SndRbNodeBase*& Root = Header.Parent;
    SndRbNodeBase*& Leftmost = Header.Left;
    SndRbNodeBase*& Rightmost = Header.Right;
    SndRbNodeBase* Y = Z; // the node that leaves its place
    SndRbNodeBase* X = nullptr;
    SndRbNodeBase* XParent = nullptr;

    if (!Y->Left)
        X = Y->Right;
    else if (!Y->Right)
        X = Y->Left;
    else
    {
        Y = Minimum(Y->Right);
        X = Y->Right;
    }

    if (Y != Z)
    {
        // Z has two children: its successor Y takes Z's place and colour.
        Z->Left->Parent = Y;
        Y->Left = Z->Left;
        if (Y != Z->Right)
        {
            XParent = Y->Parent;
            if (X)
                X->Parent = Y->Parent;
            Y->Parent->Left = X;
            Y->Right = Z->Right;
            Z->Right->Parent = Y;
        }
        else
            XParent = Y;
        if (Root == Z)
            Root = Y;
        else if (Z->Parent->Left == Z)
            Z->Parent->Left = Y;
        else
            Z->Parent->Right = Y;
        Y->Parent = Z->Parent;
        const int32_t Color = Y->Color;
        Y->Color = Z->Color;
        Z->Color = Color;
        Y = Z; // Y now names the node actually removed
    }
    else
    {
        XParent = Y->Parent;
        if (X)
            X->Parent = Y->Parent;
        if (Root == Z)
            Root = X;
        else if (Z->Parent->Left == Z)
            Z->Parent->Left = X;
        else
            Z->Parent->Right = X;
        if (Leftmost == Z)
            Leftmost = Z->Right ? Minimum(X) : Z->Parent;
        if (Rightmost == Z)
            Rightmost = Z->Left ? Maximum(X) : Z->Parent;
    }

    if (Y->Color != SndRbRed)
    {
        while (X != Root && IsBlack(X))
        {
            // The side of its parent X is on, and its sibling on the other.
            const bool Side = X == XParent->Right;
            SndRbNodeBase* W = Child(XParent, !Side);
            if (W->Color == SndRbRed)
            {
                W->Color = SndRbBlack;
                XParent->Color = SndRbRed;
                Rotate(XParent, Side, Root);
                W = Child(XParent, !Side);
            }
            if (IsBlack(W->Left) && IsBlack(W->Right))
            {
                W->Color = SndRbRed;
                X = XParent;
                XParent = XParent->Parent;
                continue;
            }
            if (IsBlack(Child(W, !Side)))
            {
                Child(W, Side)->Color = SndRbBlack;
                W->Color = SndRbRed;
                Rotate(W, !Side, Root);
                W = Child(XParent, !Side);
            }
            W->Color = XParent->Color;
            XParent->Color = SndRbBlack;
            if (Child(W, !Side))
                Child(W, !Side)->Color = SndRbBlack;
            Rotate(XParent, Side, Root);
            break;
        }
        if (X)
            X->Color = SndRbBlack;
    }
    if (!Root)
        SndRbResetHeader(Header);
}
