! Writes the byte images of the edit descriptors that the FEM kernel's text I/O layer
! imitates, as gfortran produces them, for the unit tests to compare against:
!   edit_output.txt  descriptor <TAB> value <TAB> [field as written]
!   field_input.txt  descriptor <TAB> [field as read] <TAB> value or "error"
!   records.bin      three unformatted sequential records (4, 0 and 12 bytes)
! Build and run in this folder: gfortran make_format_fixtures.f90 -o /tmp/mff && /tmp/mff
program make_format_fixtures
  use, intrinsic :: ieee_arithmetic
  implicit none
  character(len=8), parameter :: realDescs(13) = [character(len=8) :: &
       'g13.5', 'g12.5', 'f6.2', 'f12.0', 'f15.9', 'f10.3', 'f8.3', 'f7.3', 'f10.5', &
       'e23.16', 'e13.5', 'e12.4', 'f12.6']
  character(len=4), parameter :: intDescs(6) = [character(len=4) :: 'i2', 'i3', 'i5', 'i6', 'i8', 'i10']
  real(8) :: reals(40)
  integer :: ints(12)
  character(len=6), parameter :: inDescs(8) = [character(len=6) :: &
       'i1', 'i3', 'i6', 'i10', 'f12.0', 'g12.0', 'e13.5', 'f13.0']
  character(len=16), parameter :: fields(48) = [character(len=16) :: &
       '', '0', '12', '  12', '1 2', '-5', '+5', ' - 5', '-', '+', '12a', 'a', &
       '1.5', '1.5e3', '1.5E+03', '1.5d3', '1.5D-2', '1.5+3', '1.5-3', '33', '12345', &
       '.5', '-.5', '1.', '3.', 'e5', '1e', '1.5e', '1.5e+', '0.33E+00', '1,5', &
       ' - 1 . 5 ', '2147483647', '2147483648', '-2147483648', '99999999999', &
       '1.2.3', '++1', '1e400', '1e-400', '0.33e+0', '7', &
       'inf', '-Infinity', 'nan', '.', 'e', '1.5q3']
  integer :: i, j, ios, k, n
  real(8) :: x
  character(len=64) :: out, field
  character(len=32) :: fmt

  reals = [0d0, -0d0, 0.33d0, 1d0, -1d0, 0.5d0, 0.099999d0, 0.0999995d0, 0.09999951d0, &
       0.1d0, 99999.5d0, 99999.49d0, 12345.678d0, 1d5, 123456.7d0, 1d-5, 1.23456789d-10, &
       -2.5d0, 1d100, 1d-100, 1d300, -1d-300, 2.5d-310, 0.125d0, 0.005d0, 2.675d0, &
       huge(1d0), 1d30, 0.0005d0, 9.9999d0, 9.99995d0, 999.9996d0, 3d0, -3.14159265358979d0, &
       0.95d0, 0.00033d0, 1d0/3d0, 0d0, 0d0, 0d0]
  reals(38) = ieee_value(1d0, ieee_positive_inf)
  reals(39) = ieee_value(1d0, ieee_negative_inf)
  reals(40) = ieee_value(1d0, ieee_quiet_nan)
  ints = [0, 7, -7, 99, 100, -99, 999, 12345, -123456, 2147483647, -2147483647 - 1, 1000]

  open(10, file='edit_output.txt', status='replace')
  do i = 1, size(realDescs)
     fmt = '(' // trim(realDescs(i)) // ')'
     do j = 1, size(reals)
        write(out, fmt) reals(j)
        n = len_trim(realDescs(i))
        call widthOf(realDescs(i), k)
        write(10, '(a,a,es25.17e3,a,a,a)') trim(realDescs(i)), char(9), reals(j), char(9), &
             '[' // out(1:k), ']'
     end do
  end do
  do i = 1, size(intDescs)
     fmt = '(' // trim(intDescs(i)) // ')'
     do j = 1, size(ints)
        write(out, fmt) ints(j)
        call widthOf(intDescs(i), k)
        write(10, '(a,a,i0,a,a,a)') trim(intDescs(i)), char(9), ints(j), char(9), &
             '[' // out(1:k), ']'
     end do
  end do
  close(10)

  open(11, file='field_input.txt', status='replace')
  do i = 1, size(inDescs)
     call widthOf(inDescs(i), k)
     fmt = '(bn,' // trim(inDescs(i)) // ')'
     do j = 1, size(fields)
        if (len_trim(fields(j)) > k) cycle
        field = fields(j)
        if (inDescs(i)(1:1) == 'i') then
           read(field(1:k), fmt, iostat=ios) n
           if (ios == 0) then
              write(11, '(a,a,a,a,a,i0)') trim(inDescs(i)), char(9), '[' // field(1:k) // ']', &
                   char(9), '', n
           else
              write(11, '(a,a,a,a,a)') trim(inDescs(i)), char(9), '[' // field(1:k) // ']', &
                   char(9), 'error'
           end if
        else
           read(field(1:k), fmt, iostat=ios) x
           if (ios == 0) then
              write(11, '(a,a,a,a,es25.17e3)') trim(inDescs(i)), char(9), '[' // field(1:k) // ']', &
                   char(9), x
           else
              write(11, '(a,a,a,a,a)') trim(inDescs(i)), char(9), '[' // field(1:k) // ']', &
                   char(9), 'error'
           end if
        end if
     end do
  end do
  close(11)

  open(12, file='records.bin', status='replace', form='unformatted', access='sequential')
  write(12) 42
  write(12)
  write(12) 1.5d0, -7
  close(12)

contains

  ! The field width w of a descriptor such as 'g13.5' or 'i6'.
  subroutine widthOf(desc, w)
    character(len=*), intent(in) :: desc
    integer, intent(out) :: w
    integer :: dot
    dot = index(desc, '.')
    if (dot == 0) dot = len_trim(desc) + 1
    read(desc(2:dot - 1), *) w
  end subroutine widthOf

end program make_format_fixtures
