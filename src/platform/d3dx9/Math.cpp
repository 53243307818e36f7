/*
 * Computes the matrices, vectors and planes the renderer works with, in plain float arithmetic and
 * with no state kept between calls. Matrices act on row vectors, so a translation sits in row 3
 * and the product A times B applies A first. The transforms of points, normals and planes all come
 * down to D3DXVec4Transform and differ in the fourth component they feed it and in what they do
 * with the resulting w. Results are finished in a temporary wherever Out could be one of the
 * inputs, and Out is returned so that calls can be nested.
 */
#include "platform/d3dx9/Math.h"

#include <cmath>

namespace plat::d3d9
{

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* Out)
{
    *Out = D3DXMATRIX();
    // Only the diagonal is written; the zeros elsewhere come from the value-initialised matrix
    // assigned above.
    for (int I = 0; I < 4; ++I)
        Out->m[I][I] = 1.0f;
    return Out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* Out, const D3DXMATRIX* A, const D3DXMATRIX* B)
{
    // Out may be A or B, so the product is built apart; writing straight into Out would change
    // elements that later rows still read.
    D3DXMATRIX R;
    for (int Row = 0; Row < 4; ++Row)
        for (int Column = 0; Column < 4; ++Column)
            R.m[Row][Column] = A->m[Row][0] * B->m[0][Column] + A->m[Row][1] * B->m[1][Column] +
                               A->m[Row][2] * B->m[2][Column] + A->m[Row][3] * B->m[3][Column];
    *Out = R;
    return Out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* Out, const D3DXMATRIX* M)
{
    // Built apart because an in-place transpose would overwrite elements before they are mirrored.
    D3DXMATRIX R;
    for (int Row = 0; Row < 4; ++Row)
        for (int Column = 0; Column < 4; ++Column)
            R.m[Row][Column] = M->m[Column][Row];
    *Out = R;
    return Out;
}

float D3DXMatrixDeterminant(const D3DXMATRIX* M)
{
    // Expands by pairs of rows: the S terms are the 2 x 2 minors of rows 0 and 1, the C terms
    // those of rows 2 and 3. For a scaling by 2, 3, 4, S0 is 6, C5 is 4 and the other products
    // vanish, giving 24.
    const float(&A)[4][4] = M->m;
    const float S0 = A[0][0] * A[1][1] - A[1][0] * A[0][1], S1 = A[0][0] * A[1][2] - A[1][0] * A[0][2];
    const float S2 = A[0][0] * A[1][3] - A[1][0] * A[0][3], S3 = A[0][1] * A[1][2] - A[1][1] * A[0][2];
    const float S4 = A[0][1] * A[1][3] - A[1][1] * A[0][3], S5 = A[0][2] * A[1][3] - A[1][2] * A[0][3];
    const float C5 = A[2][2] * A[3][3] - A[3][2] * A[2][3], C4 = A[2][1] * A[3][3] - A[3][1] * A[2][3];
    const float C3 = A[2][1] * A[3][2] - A[3][1] * A[2][2], C2 = A[2][0] * A[3][3] - A[3][0] * A[2][3];
    const float C1 = A[2][0] * A[3][2] - A[3][0] * A[2][2], C0 = A[2][0] * A[3][1] - A[3][0] * A[2][1];
    return S0 * C5 - S1 * C4 + S2 * C3 + S3 * C2 - S4 * C1 + S5 * C0;
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* Out, float* Determinant, const D3DXMATRIX* M)
{
    // The same twelve minors as in D3DXMatrixDeterminant serve both the determinant and the
    // cofactors below, so the signs and the pairing must stay alike in both functions.
    const float(&A)[4][4] = M->m;
    const float S0 = A[0][0] * A[1][1] - A[1][0] * A[0][1], S1 = A[0][0] * A[1][2] - A[1][0] * A[0][2];
    const float S2 = A[0][0] * A[1][3] - A[1][0] * A[0][3], S3 = A[0][1] * A[1][2] - A[1][1] * A[0][2];
    const float S4 = A[0][1] * A[1][3] - A[1][1] * A[0][3], S5 = A[0][2] * A[1][3] - A[1][2] * A[0][3];
    const float C5 = A[2][2] * A[3][3] - A[3][2] * A[2][3], C4 = A[2][1] * A[3][3] - A[3][1] * A[2][3];
    const float C3 = A[2][1] * A[3][2] - A[3][1] * A[2][2], C2 = A[2][0] * A[3][3] - A[3][0] * A[2][3];
    const float C1 = A[2][0] * A[3][2] - A[3][0] * A[2][2], C0 = A[2][0] * A[3][1] - A[3][0] * A[2][1];
    const float Det = S0 * C5 - S1 * C4 + S2 * C3 + S3 * C2 - S4 * C1 + S5 * C0;
    // Stored before the singular test, so the caller gets the value even when null is returned.
    if (Determinant)
        *Determinant = Det;
    // A zero, infinite or NaN determinant leaves Out untouched. Nearly singular matrices still
    // pass, as only an exact zero is refused.
    if (Det == 0.0f || !std::isfinite(Det))
        return nullptr;
    const float I = 1.0f / Det;
    // A refers to the storage of M, which may also be Out, so nothing is written there until all
    // sixteen elements are done.
    D3DXMATRIX R;
    // Each element is a transposed cofactor divided by the determinant. For the scaling by 2, 3, 4
    // this one is 3 * 4 / 24 = 0.5, the reciprocal of 2.
    R.m[0][0] = (A[1][1] * C5 - A[1][2] * C4 + A[1][3] * C3) * I;
    R.m[0][1] = (-A[0][1] * C5 + A[0][2] * C4 - A[0][3] * C3) * I;
    R.m[0][2] = (A[3][1] * S5 - A[3][2] * S4 + A[3][3] * S3) * I;
    R.m[0][3] = (-A[2][1] * S5 + A[2][2] * S4 - A[2][3] * S3) * I;
    R.m[1][0] = (-A[1][0] * C5 + A[1][2] * C2 - A[1][3] * C1) * I;
    R.m[1][1] = (A[0][0] * C5 - A[0][2] * C2 + A[0][3] * C1) * I;
    R.m[1][2] = (-A[3][0] * S5 + A[3][2] * S2 - A[3][3] * S1) * I;
    R.m[1][3] = (A[2][0] * S5 - A[2][2] * S2 + A[2][3] * S1) * I;
    R.m[2][0] = (A[1][0] * C4 - A[1][1] * C2 + A[1][3] * C0) * I;
    R.m[2][1] = (-A[0][0] * C4 + A[0][1] * C2 - A[0][3] * C0) * I;
    R.m[2][2] = (A[3][0] * S4 - A[3][1] * S2 + A[3][3] * S0) * I;
    R.m[2][3] = (-A[2][0] * S4 + A[2][1] * S2 - A[2][3] * S0) * I;
    R.m[3][0] = (-A[1][0] * C3 + A[1][1] * C1 - A[1][2] * C0) * I;
    R.m[3][1] = (A[0][0] * C3 - A[0][1] * C1 + A[0][2] * C0) * I;
    R.m[3][2] = (-A[3][0] * S3 + A[3][1] * S1 - A[3][2] * S0) * I;
    R.m[3][3] = (A[2][0] * S3 - A[2][1] * S1 + A[2][2] * S0) * I;
    *Out = R;
    return Out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* Out, float X, float Y, float Z)
{
    D3DXMatrixIdentity(Out);
    Out->m[3][0] = X, Out->m[3][1] = Y, Out->m[3][2] = Z;
    return Out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* Out, float X, float Y, float Z)
{
    D3DXMatrixIdentity(Out);
    Out->m[0][0] = X, Out->m[1][1] = Y, Out->m[2][2] = Z;
    return Out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* Out, float Angle)
{
    D3DXMatrixIdentity(Out);
    const float C = std::cos(Angle), S = std::sin(Angle);
    // Angles are in radians. Row 1 is where the Y axis goes, so a quarter turn takes +Y to +Z.
    Out->m[1][1] = C, Out->m[1][2] = S, Out->m[2][1] = -S, Out->m[2][2] = C;
    return Out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* Out, float Angle)
{
    D3DXMatrixIdentity(Out);
    const float C = std::cos(Angle), S = std::sin(Angle);
    // The signs are mirrored compared with the X and Z rotations: a quarter turn takes +Z to +X,
    // and +X to -Z.
    Out->m[0][0] = C, Out->m[0][2] = -S, Out->m[2][0] = S, Out->m[2][2] = C;
    return Out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* Out, float Angle)
{
    D3DXMatrixIdentity(Out);
    const float C = std::cos(Angle), S = std::sin(Angle);
    Out->m[0][0] = C, Out->m[0][1] = S, Out->m[1][0] = -S, Out->m[1][1] = C;
    return Out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* Out, const D3DXVECTOR3* V)
{
    // A zero vector has no direction and comes back as zero instead of dividing by zero; a NaN
    // length fails the comparison and gives zero too.
    const float Length = D3DXVec3Length(V);
    *Out = Length > 0.0f ? D3DXVECTOR3{V->x / Length, V->y / Length, V->z / Length} : D3DXVECTOR3{};
    return Out;
}

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* Out, const D3DXVECTOR3* A, const D3DXVECTOR3* B)
{
    *Out = {A->y * B->z - A->z * B->y, A->z * B->x - A->x * B->z, A->x * B->y - A->y * B->x};
    return Out;
}

float D3DXVec3Dot(const D3DXVECTOR3* A, const D3DXVECTOR3* B)
{
    return A->x * B->x + A->y * B->y + A->z * B->z;
}

float D3DXVec3Length(const D3DXVECTOR3* V)
{
    return std::sqrt(D3DXVec3Dot(V, V));
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* Out, const D3DXVECTOR3* Eye, const D3DXVECTOR3* At, const D3DXVECTOR3* Up)
{
    // Z is the viewing direction, X points right and Y up. Y needs no normalising, being the cross
    // product of two perpendicular unit vectors. If Up is parallel to the view, X and Y become
    // zero and the matrix cannot be inverted.
    D3DXVECTOR3 Z{At->x - Eye->x, At->y - Eye->y, At->z - Eye->z}, X, Y;
    D3DXVec3Normalize(&Z, &Z);
    D3DXVec3Cross(&X, Up, &Z);
    D3DXVec3Normalize(&X, &X);
    D3DXVec3Cross(&Y, &Z, &X);
    D3DXMatrixIdentity(Out);
    // The axes go into columns, so multiplying a row vector takes its dot product with each axis.
    Out->m[0][0] = X.x, Out->m[1][0] = X.y, Out->m[2][0] = X.z;
    Out->m[0][1] = Y.x, Out->m[1][1] = Y.y, Out->m[2][1] = Y.z;
    Out->m[0][2] = Z.x, Out->m[1][2] = Z.y, Out->m[2][2] = Z.z;
    // Moves the eye to the origin, measured along the new axes. An eye at (0, 0, -5) looking at
    // the origin gives 5 in m[3][2], so the origin lands at depth 5.
    Out->m[3][0] = -D3DXVec3Dot(&X, Eye), Out->m[3][1] = -D3DXVec3Dot(&Y, Eye), Out->m[3][2] = -D3DXVec3Dot(&Z, Eye);
    return Out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* Out, float FovY, float Aspect, float Near, float Far)
{
    *Out = D3DXMATRIX();
    const float Y = 1.0f / std::tan(FovY * 0.5f);
    Out->m[0][0] = Y / Aspect;
    Out->m[1][1] = Y;
    // With the 1 in m[2][3], w becomes the view depth, and dividing by it maps Near to 0 and Far
    // to 1. For 1 and 101 the terms are 1.01 and -1.01: depth 1 gives 0 / 1, depth 101 gives 101 /
    // 101. Near and Far must differ.
    Out->m[2][2] = Far / (Far - Near);
    Out->m[2][3] = 1.0f;
    Out->m[3][2] = -Near * Far / (Far - Near);
    return Out;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* Out, float Width, float Height, float Near, float Far)
{
    D3DXMatrixIdentity(Out);
    Out->m[0][0] = 2.0f / Width;
    Out->m[1][1] = 2.0f / Height;
    // Depth runs linearly from 0 at Near to 1 at Far; w stays 1, so size does not change with
    // distance.
    Out->m[2][2] = 1.0f / (Far - Near);
    Out->m[3][2] = -Near / (Far - Near);
    return Out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* Out, float Left, float Right, float Bottom, float Top, float Near,
                                       float Far)
{
    D3DXMatrixIdentity(Out);
    Out->m[0][0] = 2.0f / (Right - Left);
    Out->m[1][1] = 2.0f / (Top - Bottom);
    Out->m[2][2] = 1.0f / (Far - Near);
    // Shifts the middle of the range to zero. Left 0 and Right 800 give a scale of 0.0025 and an
    // offset of -1, so 0 maps to -1 and 800 to 1. Bottom may exceed Top, which flips Y.
    Out->m[3][0] = (Left + Right) / (Left - Right);
    Out->m[3][1] = (Top + Bottom) / (Bottom - Top);
    Out->m[3][2] = Near / (Near - Far);
    return Out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* Out, const D3DXVECTOR4* V, const D3DXMATRIX* M)
{
    const float In[4] = {V->x, V->y, V->z, V->w};
    float R[4];
    for (int C = 0; C < 4; ++C)
        R[C] = In[0] * M->m[0][C] + In[1] * M->m[1][C] + In[2] * M->m[2][C] + In[3] * M->m[3][C];
    *Out = {R[0], R[1], R[2], R[3]};
    return Out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* Out, const D3DXVECTOR3* V, const D3DXMATRIX* M)
{
    const D3DXVECTOR4 In{V->x, V->y, V->z, 1.0f};
    return D3DXVec4Transform(Out, &In, M);
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* Out, const D3DXVECTOR3* V, const D3DXMATRIX* M)
{
    D3DXVECTOR4 R;
    D3DXVec3Transform(&R, V, M);
    // A point whose w is zero has no finite projection and comes back as the origin.
    const float W = R.w != 0.0f ? 1.0f / R.w : 0.0f;
    *Out = {R.x * W, R.y * W, R.z * W};
    return Out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* Out, const D3DXVECTOR3* V, const D3DXMATRIX* M)
{
    // With w at 0 the translation row drops out. The result is not renormalised, so scaling
    // changes its length.
    const D3DXVECTOR4 In{V->x, V->y, V->z, 0.0f};
    D3DXVECTOR4 R;
    D3DXVec4Transform(&R, &In, M);
    *Out = {R.x, R.y, R.z};
    return Out;
}

D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* Out, const D3DXVECTOR3* Point, const D3DXVECTOR3* Normal)
{
    *Out = {Normal->x, Normal->y, Normal->z, -D3DXVec3Dot(Point, Normal)};
    return Out;
}

D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* Out, const D3DXVECTOR3* A, const D3DXVECTOR3* B, const D3DXVECTOR3* C)
{
    // The order of the points decides which way the normal faces: (0,0,0), (1,0,0), (0,1,0) gives
    // +Z, and swapping the last two gives -Z. Points on one line give a plane of zeros.
    const D3DXVECTOR3 E1{B->x - A->x, B->y - A->y, B->z - A->z}, E2{C->x - A->x, C->y - A->y, C->z - A->z};
    D3DXVECTOR3 N;
    D3DXVec3Cross(&N, &E1, &E2);
    D3DXVec3Normalize(&N, &N);
    return D3DXPlaneFromPointNormal(Out, A, &N);
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* Out, const D3DXPLANE* P)
{
    // The length comes from the normal alone, but d is divided as well, so the plane stays where
    // it was: (0, 2, 0, -10) becomes (0, 1, 0, -5).
    const float Length = std::sqrt(P->a * P->a + P->b * P->b + P->c * P->c);
    *Out = Length > 0.0f ? D3DXPLANE{P->a / Length, P->b / Length, P->c / Length, P->d / Length} : D3DXPLANE{};
    return Out;
}

float D3DXPlaneDotCoord(const D3DXPLANE* P, const D3DXVECTOR3* V)
{
    // This is the signed distance only when the plane is normalised; positive is the side the
    // normal faces.
    return P->a * V->x + P->b * V->y + P->c * V->z + P->d;
}

float D3DXPlaneDotNormal(const D3DXPLANE* P, const D3DXVECTOR3* V)
{
    return P->a * V->x + P->b * V->y + P->c * V->z;
}

D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* Out, const D3DXPLANE* P, const D3DXMATRIX* M)
{
    // The four coefficients are transformed as one row vector, and the result is not normalised
    // again.
    const D3DXVECTOR4 In{P->a, P->b, P->c, P->d};
    D3DXVECTOR4 R;
    D3DXVec4Transform(&R, &In, M);
    *Out = {R.x, R.y, R.z, R.w};
    return Out;
}

} // namespace plat::d3d9
