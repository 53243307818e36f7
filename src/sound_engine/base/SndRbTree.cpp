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

void RotateLeft(SndRbNodeBase* X, SndRbNodeBase*& Root)
{
    SndRbNodeBase* Y = X->Right;
    X->Right = Y->Left;
    if (Y->Left)
        Y->Left->Parent = X;
    Y->Parent = X->Parent;
    if (X == Root)
        Root = Y;
    else if (X == X->Parent->Left)
        X->Parent->Left = Y;
    else
        X->Parent->Right = Y;
    Y->Left = X;
    X->Parent = Y;
}

void RotateRight(SndRbNodeBase* X, SndRbNodeBase*& Root)
{
    SndRbNodeBase* Y = X->Left;
    X->Left = Y->Right;
    if (Y->Right)
        Y->Right->Parent = X;
    Y->Parent = X->Parent;
    if (X == Root)
        Root = Y;
    else if (X == X->Parent->Right)
        X->Parent->Right = Y;
    else
        X->Parent->Left = Y;
    Y->Right = X;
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
        if (Node->Parent == Grand->Left)
        {
            SndRbNodeBase* Uncle = Grand->Right;
            if (Uncle && Uncle->Color == SndRbRed)
            {
                Node->Parent->Color = SndRbBlack;
                Uncle->Color = SndRbBlack;
                Grand->Color = SndRbRed;
                Node = Grand;
            }
            else
            {
                if (Node == Node->Parent->Right)
                {
                    Node = Node->Parent;
                    RotateLeft(Node, Root);
                }
                Node->Parent->Color = SndRbBlack;
                Grand->Color = SndRbRed;
                RotateRight(Grand, Root);
            }
        }
        else
        {
            SndRbNodeBase* Uncle = Grand->Left;
            if (Uncle && Uncle->Color == SndRbRed)
            {
                Node->Parent->Color = SndRbBlack;
                Uncle->Color = SndRbBlack;
                Grand->Color = SndRbRed;
                Node = Grand;
            }
            else
            {
                if (Node == Node->Parent->Left)
                {
                    Node = Node->Parent;
                    RotateRight(Node, Root);
                }
                Node->Parent->Color = SndRbBlack;
                Grand->Color = SndRbRed;
                RotateLeft(Grand, Root);
            }
        }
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
            if (X == XParent->Left)
            {
                SndRbNodeBase* W = XParent->Right;
                if (W->Color == SndRbRed)
                {
                    W->Color = SndRbBlack;
                    XParent->Color = SndRbRed;
                    RotateLeft(XParent, Root);
                    W = XParent->Right;
                }
                if (IsBlack(W->Left) && IsBlack(W->Right))
                {
                    W->Color = SndRbRed;
                    X = XParent;
                    XParent = XParent->Parent;
                }
                else
                {
                    if (IsBlack(W->Right))
                    {
                        W->Left->Color = SndRbBlack;
                        W->Color = SndRbRed;
                        RotateRight(W, Root);
                        W = XParent->Right;
                    }
                    W->Color = XParent->Color;
                    XParent->Color = SndRbBlack;
                    if (W->Right)
                        W->Right->Color = SndRbBlack;
                    RotateLeft(XParent, Root);
                    break;
                }
            }
            else
            {
                SndRbNodeBase* W = XParent->Left;
                if (W->Color == SndRbRed)
                {
                    W->Color = SndRbBlack;
                    XParent->Color = SndRbRed;
                    RotateRight(XParent, Root);
                    W = XParent->Left;
                }
                if (IsBlack(W->Right) && IsBlack(W->Left))
                {
                    W->Color = SndRbRed;
                    X = XParent;
                    XParent = XParent->Parent;
                }
                else
                {
                    if (IsBlack(W->Left))
                    {
                        W->Right->Color = SndRbBlack;
                        W->Color = SndRbRed;
                        RotateLeft(W, Root);
                        W = XParent->Left;
                    }
                    W->Color = XParent->Color;
                    XParent->Color = SndRbBlack;
                    if (W->Left)
                        W->Left->Color = SndRbBlack;
                    RotateRight(XParent, Root);
                    break;
                }
            }
        }
        if (X)
            X->Color = SndRbBlack;
    }
    if (!Root)
        SndRbResetHeader(Header);
}
